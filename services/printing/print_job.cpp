#include "services/printing/print_job.h"

#include "common/file_ops.h"
#include "common/local_search.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/script_engine.h"
#include "platform/document_printer.h"
#include "services/processes/script_waits.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun {

namespace {

struct TDocument
{
    std::string Path;
    TDocumentKind Kind;
};

bool entryExists(const std::string &path)
{
    struct stat info
    { };
    return lstat(path.c_str(), &info) == 0;
}

class TPrintJob
{
public:
    TPrintJob(TScriptKestrun &engine, std::string folder, TPrintResults &results)
        : e_(engine)
        , folder_(std::move(folder))
        , results_(results)
        , printer_([&engine](const std::function<bool()> &done) { return WaitWhileRunning(engine, done); })
    { }

    void Run(const std::vector<TDocument> &documents);

private:
    TScriptKestrun &e_;
    std::string folder_;
    TPrintResults &results_;
    TDocumentPrinter printer_;

    void AddProblem(const std::string &file, const std::string &text)
    {
        results_.ProblemFiles.push_back(file);
        results_.ProblemTexts.push_back(text);
    }
    void MoveToFolder(std::string &path);
    bool MoveFile(const std::string &from, const std::string &to, bool &taken);
};

void TPrintJob::Run(const std::vector<TDocument> &documents)
{
    std::vector<std::string> printed;
    for (const TDocument &document : documents)
        if (document.Kind == dkPrinted)
            printed.push_back(document.Path);
    // One soffice run for the whole job: its start costs more than most
    // conversions.
    std::vector<std::string> pdfs;
    std::string why;
    std::vector<std::string> said;
    if (!printer_.ConvertToPdf(printed, pdfs, why, said))
        return;
    // What soffice said of the documents it could not load, once for the job.
    if (std::find(pdfs.begin(), pdfs.end(), std::string()) != pdfs.end())
        for (const std::string &line : said)
            e_.AddLogLine(lkError, "  soffice: " + line);
    std::size_t next = 0;
    for (const TDocument &document : documents) {
        if (e_.Cancelled())
            return;
        std::string path = document.Path;
        if (document.Kind == dkPrinted) {
            const std::string &pdf = pdfs[next++];
            if (pdf.empty()) {
                const std::string text =
                    "The document could not be converted to PDF" + (why.empty() ? std::string() : " (" + why + ")");
                e_.AddLogLine(lkError, "  Error trying to print document: " + path);
                e_.AddLogLine(lkError, "  Error message: " + text);
                AddProblem(path, text);
                continue;
            }
            std::string error;
            if (!printer_.Print(pdf, ExtractFileName(path), error)) {
                if (error.empty()) // cancelled
                    return;
                e_.AddLogLine(lkError, "  Unable to open/print document: " + path);
                e_.AddLogLine(lkError, "  Error message: " + error);
                AddProblem(path, error);
                continue;
            }
            e_.AddLogLine(lkExecution, "   ---> Document Printed: " + path);
        }
        MoveToFolder(path);
        results_.Printed.push_back(path);
    }
}

// A rename on one file system; across two, a whole copy and the original
// removed. `taken` tells that the target name was taken meanwhile.
bool TPrintJob::MoveFile(const std::string &from, const std::string &to, bool &taken)
{
    std::string error;
    taken = false;
    if (RenameNoReplace(from, to, error))
        return true;
    const int reason = errno;
    taken = reason == EEXIST;
    if (reason != EXDEV)
        return false;
    if (!CopyFileWhole(from, to, false, error)) {
        taken = entryExists(to);
        return false;
    }
    if (unlink(from.c_str()) == 0)
        return true;
    unlink(to.c_str()); // the original stays: one copy, not two
    return false;
}

// Moves a handled file into the folder under a name no file there has yet
// (report.doc, report_1.doc, report_2.doc, ...); the path follows the file.
void TPrintJob::MoveToFolder(std::string &path)
{
    if (folder_.empty())
        return;
    const std::string name = ExtractFileName(path);
    const std::string ext = ExtractFileExt(name);
    const std::string first = folder_.back() == '/' ? folder_ + name : folder_ + "/" + name;
    std::string target = first;
    for (long n = 1;; ++n) {
        bool taken = entryExists(target);
        if (!taken && MoveFile(path, target, taken)) {
            path = target;
            return;
        }
        if (!taken)
            break;
        target = ChangeFileExt(first, "_" + std::to_string(n) + ext);
    }
    // The file is still where it was found, and its path says so.
    e_.AddLogLine(lkError, "  Unable to move: " + target);
    AddProblem(target, "Unable to move file to \"" + folder_ + "\"");
}

} // namespace

TDocumentKind DocumentKind(const std::string &name)
{
    const std::string ext = LowerCase(ExtractFileExt(name));
    if (ext == ".doc" || ext == ".rtf")
        return dkPrinted;
    if (ext == ".wpd")
        return dkQueued;
    return dkIgnored;
}

bool PrintWordDocuments(TScriptKestrun &e, const std::string &maskText, const std::string &folderText,
                        TPrintResults &results)
{
    const std::string mask = Trim(maskText).empty() ? std::string() : e.ExpandLocalPath(maskText);
    const std::string folder = Trim(folderText).empty() ? std::string() : e.ExpandLocalPath(folderText);
    e.AddLogLine(lkExecution, "   ---> Print Word: " + mask);
    e.AddLogLine(lkExecution, "   --->    Move to: " + folder);
    if (mask.empty() || DocumentKind(mask) == dkIgnored)
        return true;
    if (const std::string tool = MissingPrintTool(); !tool.empty()) {
        e.AddLogLine(lkError, "   ---> Error: PRINTWORD needs " + tool + ", which is not installed");
        return false;
    }
    std::vector<TDocument> documents;
    for (const TLocalEntry &entry : SearchLocal(mask, skFiles)) {
        const TDocumentKind kind = DocumentKind(entry.Name);
        if (kind == dkIgnored)
            continue;
        e.AddLogLine(lkExecution, "   ---> Document Queued: " + entry.Path);
        documents.push_back({entry.Path, kind});
    }
    TPrintJob(e, folder, results).Run(documents);
    return true;
}

} // namespace kestrun
