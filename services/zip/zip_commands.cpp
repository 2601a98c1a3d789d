// The zip commands: ADDTOZIP collects file specifications, ZIP builds the
// archive named by ZIPFILENAME from them, UNZIP unpacks it into a folder.
// Names, masks and folders are resolved when ZIP or UNZIP runs, so a change
// of CurrentLocalDir in between counts.

#include "services/zip/zip_commands.h"

#include "common/local_search.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/family_module.h"
#include "engine/script_engine.h"
#include "engine/variable_store.h"
#include "platform/zip_archive.h"
#include "services/processes/script_waits.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace kestrun {

namespace {

// The zip file list lives with the engine, so each run (and each test's
// engine) has its own.
class TZipFileList : public QObject
{
public:
    std::vector<std::string> Specs;
};

std::vector<std::string> &zipFileList(TScriptKestrun &e)
{
    return e.FamilyState<TZipFileList>("zip", [] { return std::make_unique<TZipFileList>(); }).Specs;
}

// One event line: in the log once and in the history file once more.
void eventLine(TScriptKestrun &e, const std::string &text, const std::string &status)
{
    if (e.View())
        e.View()->SetStatus(status);
    e.AddLogLine(lkCommand, text);
    e.AddHistoryLine(lkCommand, text);
}

void clearStatus(TScriptKestrun &e)
{
    if (e.View())
        e.View()->SetStatus("");
}

// A name from an archive or a folder listing: a line break in it must not
// make a log line of its own.
std::string shownName(std::string name)
{
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return name;
}

std::string absoluteNormal(const std::string &path)
{
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::current_path(ignored) / p;
    }
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

struct TCollector
{
    std::string Archive;  // absolute
    std::string Root;     // absolute, no trailing "/"
    bool SubDirs = false; // recurse, and store paths relative to Root
    struct stat ArchiveStat = {};
    bool ArchiveExists = false;
    std::vector<TZipInput> Inputs;
    // Files left out, each with the reason: only a regular file is packed,
    // as reading a pipe or a device such as /dev/zero may never end.
    std::vector<std::pair<std::string, std::string>> Refused;

    bool Excluded(const std::string &path) const
    {
        if (path == Archive)
            return true;
        // libzip's temporary file of an earlier run that was killed.
        const std::string folder = ExtractFileDir(Archive);
        const std::string name = ExtractFileName(path);
        const std::string archiveName = ExtractFileName(Archive);
        if (ExtractFileDir(path) == folder && name.size() == archiveName.size() + 7 &&
            name.compare(0, archiveName.size() + 1, archiveName + ".") == 0)
            return true;
        struct stat st;
        return ArchiveExists && stat(path.c_str(), &st) == 0 && st.st_dev == ArchiveStat.st_dev &&
            st.st_ino == ArchiveStat.st_ino;
    }

    std::string StoredName(const std::string &path) const
    {
        if (!SubDirs)
            return ExtractFileName(path);
        if (Root == "/")
            return path.substr(1);
        if (path.size() > Root.size() && path.compare(0, Root.size(), Root) == 0 && path[Root.size()] == '/')
            return path.substr(Root.size() + 1);
        return path.substr(1); // outside the root: its whole path
    }

    void Add(const std::string &folder, const std::string &namePart, int depth)
    {
        const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
        for (const TLocalEntry &entry : SearchLocal(base + namePart, skFiles)) {
            const std::string path = absoluteNormal(entry.Path);
            if (Excluded(path))
                continue;
            if (!entry.IsRegular) {
                Refused.emplace_back(path, "Not a regular file");
                continue;
            }
            Inputs.push_back({path, StoredName(path), entry.Size});
        }
        if (!SubDirs || depth >= kMaxTreeDepth)
            return;
        for (const TLocalEntry &entry : SearchLocal(base + "*", skFolders))
            if (entry.IsDir && !entry.IsLink)
                Add(base + entry.Name, namePart, depth + 1);
    }
};

TZipEvents scriptEvents(TScriptKestrun &e, bool zipping, bool &skipped)
{
    TZipEvents events;
    events.OnStart = [&e, zipping](const std::string &name, std::int64_t size) {
        const std::string file = ExtractFileName(name);
        if (zipping)
            eventLine(e, "ZIPPING: " + file + " " + std::to_string(size),
                      "ZIPPING: " + file + " " + std::to_string(size) + "...");
        else
            eventLine(e, "UN-ZIPPING: " + file, "UN-ZIPPING: " + file + "...");
    };
    events.OnSkipped = [&e, &skipped](const std::string &name, const std::string &why) {
        skipped = true;
        e.AddLogLine(lkError, "   ---> Error: Zip entry skipped (" + why + "): " + shownName(name));
    };
    // Cancel and an ending signal stop the work between blocks; what was
    // begun is then removed.
    events.Stopped = [&e] { return e.LongWorkStopped(); };
    return events;
}

void logNoFileName(TScriptKestrun &e)
{
    e.AddLogLine(lkError, "   ---> Error: No filename for the ZIP has been defined ! ( see command: \"PrepareZip\" )");
}

void prepareZip(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetOutsideVariable("ZIPFILENAME", TValue(ctx.FirstArgument), vtText);
    e.SetOutsideVariable("ZIPPASSWORD", TValue(std::string()), vtText);
    zipFileList(e).clear();
}

void zipPassword(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetOutsideVariable("ZIPPASSWORD", TValue(ctx.FirstArgument), vtText);
}

void addToZip(TScriptKestrun &e, TExecContext &ctx) { zipFileList(e).push_back(ctx.FirstArgument); }

void zip(TScriptKestrun &e, TExecContext &)
{
    e.SetSuccess(false);
    const std::string fileName = Trim(e.GetVariable("ZIPFILENAME"));
    if (fileName.empty()) {
        logNoFileName(e);
        return;
    }
    const std::vector<std::string> &specs = zipFileList(e);
    if (specs.empty()) {
        e.AddLogLine(lkError, "   ---> Error: No files have been defined to to ZIP ! ( see command: \"AddToZip\" )");
        return;
    }
    TCollector collector;
    collector.Archive = absoluteNormal(e.ExpandLocalPath(ChangeFileExt(fileName, ".zip")));
    collector.ArchiveExists = stat(collector.Archive.c_str(), &collector.ArchiveStat) == 0;
    collector.SubDirs = LowerCase(e.GetVariable("ZIPSUBDIRS")) == "true";
    const std::string rootDir = Trim(e.GetVariable("ZIPROOTDIR"));
    collector.Root = absoluteNormal(rootDir.empty() ? ExtractFileDir(collector.Archive) : e.ExpandLocalPath(rootDir));
    bool skipped = false;
    try {
        for (const std::string &spec : specs) {
            const std::string path = e.ExpandLocalPath(spec);
            collector.Add(SearchFolder(path), ExtractFileName(path), 0);
        }
        for (const auto &[path, why] : collector.Refused)
            e.AddLogLine(lkError, "   ---> Error: File not zipped (" + why + "): " + shownName(path));
        const int count = ZipFiles(collector.Archive, collector.Inputs, Trim(e.GetVariable("ZIPPASSWORD")),
                                   scriptEvents(e, true, skipped));
        eventLine(e, "Zipping complete - " + std::to_string(count) + " files.", "");
        e.AddLogLine(lkCommand, "   ---> " + std::to_string(count) + " successfully zipped.");
        // A file left out is a failure of the command, the rest packed.
        e.SetSuccess(collector.Refused.empty());
        clearStatus(e);
    } catch (const std::exception &error) {
        clearStatus(e);
        e.AddLogLine(lkError, std::string("   ---> Error: During ZIP: ") + error.what());
    }
}

void unzip(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string fileName = Trim(e.GetVariable("ZIPFILENAME"));
    if (fileName.empty()) {
        logNoFileName(e);
        return;
    }
    bool skipped = false;
    try {
        const int count = UnzipArchive(e.ExpandLocalPath(fileName), e.ExpandLocalPath(ctx.FirstArgument),
                                       Trim(e.GetVariable("ZIPPASSWORD")), scriptEvents(e, false, skipped));
        eventLine(e, "Un-Zipping complete - " + std::to_string(count) + " files.", "");
        clearStatus(e);
        // The pause only lets a person read the window's last lines.
        if (e.View() && e.View()->WindowShown())
            WaitSeconds(e, 1);
        // A skipped entry is a failure of the command, the rest unpacked.
        e.SetSuccess(!skipped);
    } catch (const std::exception &error) {
        clearStatus(e);
        e.AddLogLine(lkError, std::string("   ---> Error: During UNZIP: ") + error.what());
    }
}

constexpr TCommandEntry kZipCommands[] = {
    {cmdPrepareZip, prepareZip}, {cmdZipPassword, zipPassword}, {cmdAddToZip, addToZip}, {cmdZip, zip},
    {cmdUnzip, unzip},
};

} // namespace

void RegisterZipCommands() { RegisterCommands(kZipCommands); }

KESTRUN_FAMILY_MODULE(RegisterZipCommands)

} // namespace kestrun
