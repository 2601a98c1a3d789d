#pragma once
// Documents print through LibreOffice and CUPS: soffice converts them to PDF
// without a window, and lp hands each PDF to the print system's default
// destination (CUPS_SERVER, LPDEST and PRINTER as lp reads them). Both run
// as programs of their own; the caller's wait keeps its event loop going
// while they work, and a cancelled wait ends them.

#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace kestrun {

// The first of "soffice" and "lp" that PATH does not hold; empty when both
// are there.
std::string MissingPrintTool();

// Runs the caller's event loop until `done` holds; false when the wait
// ended first (the run was cancelled), and the program is then ended.
using TProgramWait = std::function<bool(const std::function<bool()> &done)>;

class TDocumentPrinter
{
public:
    explicit TDocumentPrinter(TProgramWait wait);
    ~TDocumentPrinter();
    TDocumentPrinter(const TDocumentPrinter &) = delete;
    TDocumentPrinter &operator=(const TDocumentPrinter &) = delete;

    // Converts every document in one soffice run, under a profile of this
    // job's own (a LibreOffice the user has open would take the job over
    // and return at once). Returns the PDF of each document, in order;
    // empty where the document could not be converted. `why` says what kept
    // the whole run from converting (soffice not started, ended with an
    // error, no work folder); `said` holds the lines of soffice's output
    // that report an error. False when the wait was cancelled.
    bool ConvertToPdf(const std::vector<std::string> &documents, std::vector<std::string> &pdfs, std::string &why,
                      std::vector<std::string> &said);

    // Prints a PDF under `title`. False with lp's first error line in
    // `error` when lp did not take the job; false with an empty `error`
    // when the wait was cancelled.
    bool Print(const std::string &pdf, const std::string &title, std::string &error);

private:
    TProgramWait wait_;
    QTemporaryDir work_; // the profile, the linked documents and the PDFs

    struct TRunResult
    {
        bool Started = false;
        bool Finished = false; // false once started: the wait was cancelled
        int ExitCode = -1;
        bool Crashed = false;
        std::string Errors; // the first line the program wrote to stderr
        std::string Output; // all it wrote to stdout and stderr, when kept
    };
    TRunResult Run(const std::string &program, const std::vector<std::string> &arguments, bool keepOutput = false);
};

} // namespace kestrun
