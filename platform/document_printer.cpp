#include "platform/document_printer.h"

#include "common/dir_handle.h"
#include "common/paths.h"
#include "common/tick_count.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrun {

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

std::string firstLine(const std::string &text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = QString::fromStdString(text.substr(at, end - at)).trimmed().toStdString();
        if (!line.empty())
            return line;
        at = end + 1;
    }
    return {};
}

// Whether a process of the group still runs. An ended one may stay a zombie
// until whoever adopted it reaps it; it holds no file and does no work.
bool groupHasLiveMember(pid_t group)
{
    const DirHandle proc(opendir("/proc"));
    if (!proc)
        return ::kill(-group, 0) == 0;
    while (const dirent *entry = readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // pid (name) state ppid pgrp ...: the name may hold any byte.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size())
            continue;
        const char state = line[close + 2];
        char *end = nullptr;
        std::strtol(line.c_str() + close + 3, &end, 10);
        if (std::strtol(end, nullptr, 10) == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

// Ends the whole group: TERM first, as soffice then removes its lock and
// temporary files; KILL for what still runs two seconds later. Returns once
// no process of it runs, so that the files it had open are free.
void endGroup(QProcess &process, pid_t group)
{
    const auto waitForGroup = [group](int64_t until) {
        while (groupHasLiveMember(group) && SteadyMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ::kill(-group, SIGTERM);
    const int64_t graceEnd = SteadyMs() + 2000;
    process.waitForFinished(2000);
    waitForGroup(graceEnd);
    // A group with no process left no longer owns its number, which may
    // since name another group: only a running one is killed.
    if (groupHasLiveMember(group))
        ::kill(-group, SIGKILL);
    process.waitForFinished(-1);
    waitForGroup(SteadyMs() + 5000);
}

// The path made absolute byte for byte (a name need not be UTF-8).
std::string absolutePath(const std::string &path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// A fresh profile looks like an upgrade to soffice, which then runs its
// graphics self-test first: seconds on an idle machine, a minute on a busy
// one. The profile is marked as written by a later version, so it never is.
constexpr char kProfileSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
    "<value>999.9</value></prop></item>\n"
    "</oor:items>\n";

// Without it soffice still works, only slower.
void writeProfile(const std::string &profile)
{
    QDir().mkpath(qs(profile + "/user"));
    QFile settings(qs(profile + "/user/registrymodifications.xcu"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(kProfileSettings);
}

// LibreOffice keeps some state for the whole machine: the first start makes
// the cache of its shared extensions. Two instances that start at once, each
// with a profile of its own, may both find it missing, and one of them then
// aborts (an uncaught WrappedTargetRuntimeException, exit status 134) having
// converted nothing. So the conversions of all our programs take turns, by a
// lock on a file of the user's own in the temporary folder; where that file
// cannot be had, the conversion goes on without waiting.
class TConversionTurn
{
public:
    TConversionTurn()
    {
        const std::string path =
            QDir::tempPath().toStdString() + "/kestrun-soffice-" + std::to_string(::getuid()) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    ~TConversionTurn()
    {
        if (fd_ >= 0)
            ::close(fd_); // gives the turn to the next
    }
    TConversionTurn(const TConversionTurn &) = delete;
    TConversionTurn &operator=(const TConversionTurn &) = delete;

    bool TryTake() { return fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    void Take()
    {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) { }
    }

private:
    int fd_ = -1;
};

} // namespace

std::string MissingPrintTool()
{
    for (const char *tool : {"soffice", "lp"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return tool;
    return {};
}

TDocumentPrinter::TDocumentPrinter(TProgramWait wait)
    : wait_(std::move(wait))
{ }

TDocumentPrinter::~TDocumentPrinter() = default;

TDocumentPrinter::TRunResult TDocumentPrinter::Run(const std::string &program,
                                                   const std::vector<std::string> &arguments, bool keepOutput)
{
    TRunResult result;
    const std::string path = QStandardPaths::findExecutable(qs(program)).toStdString();
    if (path.empty())
        return result;
    QStringList args;
    for (const std::string &argument : arguments)
        args << qs(argument);
    QProcess process;
    process.setProgram(qs(path));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!keepOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that Cancel ends soffice's helper processes too.
    process.setChildProcessModifier([] { setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
        return result;
    result.Started = true;
    const qint64 pid = process.processId();
    // Without an event loop nothing else could run meanwhile: block.
    if (QCoreApplication::instance() == nullptr)
        process.waitForFinished(-1);
    if (!wait_([&process] { return process.state() == QProcess::NotRunning; })) {
        endGroup(process, static_cast<pid_t>(pid));
        return result;
    }
    result.Finished = true;
    result.Crashed = process.exitStatus() != QProcess::NormalExit;
    result.ExitCode = result.Crashed ? -1 : process.exitCode();
    const std::string errors = process.readAllStandardError().toStdString();
    result.Errors = firstLine(errors);
    if (keepOutput)
        result.Output = process.readAllStandardOutput().toStdString() + "\n" + errors;
    // The program names itself by the path it was started with: its name
    // alone reads the same on every machine.
    if (result.Errors.rfind(path + ":", 0) == 0)
        result.Errors.replace(0, path.size(), program);
    return result;
}

bool TDocumentPrinter::ConvertToPdf(const std::vector<std::string> &documents, std::vector<std::string> &pdfs,
                                    std::string &why, std::vector<std::string> &said)
{
    pdfs.assign(documents.size(), std::string());
    why.clear();
    said.clear();
    if (documents.empty())
        return true;
    if (!work_.isValid()) {
        why = "no work folder: " + work_.errorString().toStdString();
        return true;
    }
    const std::string root = work_.path().toStdString();
    const std::string inbox = root + "/documents";
    const std::string outbox = root + "/pdf";
    QDir().mkpath(qs(inbox));
    QDir().mkpath(qs(outbox));
    writeProfile(root + "/profile");
    // soffice names each PDF after its document, so a.doc and a.rtf would
    // share one: each document goes in under a number of its own instead.
    std::vector<std::string> arguments = {
        "-env:UserInstallation=" +
            QUrl::fromLocalFile(qs(root + "/profile")).toString(QUrl::FullyEncoded).toStdString(),
        "--headless",
        "--norestore",
        "--nolockcheck",
        "--convert-to",
        "pdf",
        "--outdir",
        outbox};
    const std::size_t fixedArguments = arguments.size();
    std::vector<std::string> numbered(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::string link = inbox + "/" + number + ExtractFileExt(documents[i]);
        const std::string target = absolutePath(documents[i]);
        if (symlink(target.c_str(), link.c_str()) != 0) {
            why = std::string("cannot link the document into the work folder: ") + std::strerror(errno);
            continue;
        }
        numbered[i] = outbox + "/" + number + ".pdf";
        arguments.push_back(link);
    }
    if (arguments.size() == fixedArguments)
        return true;
    TConversionTurn turn;
    if (!turn.TryTake()) {
        if (QCoreApplication::instance() == nullptr) {
            turn.Take();
        } else {
            // Nothing but time tells that the turn is free: look again and again.
            QTimer again;
            again.start(20);
            if (!wait_([&turn] { return turn.TryTake(); }))
                return false;
        }
    }
    const TRunResult run = Run("soffice", arguments, true);
    if (run.Started && !run.Finished)
        return false;
    // soffice says "Error: ..." of each document it could not load; a run
    // that failed as a whole is named with its first complaint, not the
    // warning about Java that every run prints.
    std::string complaint;
    for (const QString &line : QString::fromStdString(run.Output).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("Error")))
            said.push_back(text.toStdString());
        else if (complaint.empty() && !text.isEmpty() && !text.startsWith(QLatin1String("Warning")))
            complaint = text.toStdString();
    }
    if (!run.Started)
        why = "soffice could not be started";
    else if (run.Crashed)
        why = "soffice ended abnormally";
    else if (run.ExitCode != 0)
        why = "soffice ended with exit code " + std::to_string(run.ExitCode);
    if (run.Started && !why.empty() && !complaint.empty())
        why += ": " + complaint;
    // soffice ends with 0 even for a document it could not load: only the
    // PDF tells.
    for (std::size_t i = 0; i < documents.size(); ++i)
        if (!numbered[i].empty() && QFileInfo(qs(numbered[i])).size() > 0)
            pdfs[i] = numbered[i];
    return true;
}

bool TDocumentPrinter::Print(const std::string &pdf, const std::string &title, std::string &error)
{
    error.clear();
    const TRunResult run = Run("lp", {"-t", title, pdf});
    if (run.Finished && run.ExitCode == 0)
        return true;
    if (!run.Started)
        error = "lp could not be started";
    else if (run.Finished)
        error = run.Errors.empty() ? "lp ended with exit code " + std::to_string(run.ExitCode) : run.Errors;
    return false;
}

} // namespace kestrun
