// The runner: runs one script, named on the command line or carried in the
// package appended to this program, in its run window, and exits with the
// script's exit code.

#include "common/appdirs.h"
#include "common/rc4.h"
#include "common/waits.h"
#include "engine/package/compiled_program.h"
#include "engine/script_engine.h"
#include "services/dialogs/dial_up_forms.h"
#include "services/processes/app_startup.h"
#include "services/run_window/run_window.h"
#include "services/run_window/skin_loader.h"
#include "services/run_window/transfer_dialog.h"
#include "services/service_commands.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace kestrun;

namespace {

// The run goes on without its history; the caller learns once why.
void reportHistoryFailures(TScriptKestrun &engine)
{
    engine.History().OnWriteFailed = [](const std::string &file, const std::string &reason) {
        std::fprintf(stderr, "vorrix: cannot write the history file \"%s\": %s\n", file.c_str(), reason.c_str());
    };
}

// SIGTERM, SIGINT and SIGHUP end the run as Cancel does: the handler only
// writes the signal's number into a pipe, and the loop reads it.
int g_signalPipe[2] = {-1, -1};
int g_endSignal = 0; // the signal that ended the run, read in the loop

void onEndSignal(int signalNumber)
{
    const int kept = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // The pipe first: whoever sees the note finds the signal in the loop.
    (void)!::write(g_signalPipe[1], &number, 1);
    NoteEndRequested();
    errno = kept;
}

void cancelOnEndSignals(TScriptKestrun &engine, QObject *owner)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&engine] {
        unsigned char number = 0;
        while (::read(g_signalPipe[0], &number, 1) == 1) {
            g_endSignal = number;
            // As a closed window: the run stops at its next line, the running
            // transfer is given up, a dialog it waits in closes, and the run
            // ends the usual way, without the pauses that let a person see
            // the window: whoever sent the signal wants the program gone.
            engine.FormCloseQuery();
            engine.SetUnattended();
        }
    });
    struct sigaction action
    { };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

constexpr const char *kUsage =
    "usage: vorrix SCRIPT.ftp [parameters...] [/hide] [/min] [/tray] [/savehistory] [/graphic] [/logdir:FOLDER]\n"
    "       vorrix --help | -h | --version\n"
    "Runs the script and exits with the status its variable ExitCode sets.\n"
    "  parameters      reach the script as %%Param1%%, %%Param2%%, ... and %%ParamCount%%\n"
    "  /hide           no window; /tray: only a notification-area icon\n"
    "  /logdir:FOLDER  the history file NAME.History.txt goes there instead of beside the script\n"
    "  /min, /savehistory, /graphic  accepted and not passed to the script\n"
    "Switches are compared without regard to case and may stand anywhere.\n"
    "KESTRUN_DIALOG_ANSWERS=FILE answers the script's dialogs from FILE, one line each;\n"
    "without a display the dialogs take their cancel outcome.\n";

// The command reference, where it lies for this program.
std::string referenceLine()
{
    const std::string page = HelpPagePath();
    if (!page.empty())
        return "The command reference: " + page + "\n";
    return "The command reference is share/kestrun/help/index.html under the install prefix.\n";
}

// "--help", "-h" and "--version" in the script's place answer and end the
// program: they are never a script's name and leave no file. A compiled
// program passes them to its script, whose first parameter stands there.
std::optional<int> answerInformationRequest(int argc, char **argv)
{
    std::string request;
    for (int i = 1; i < argc && request.empty(); ++i)
        if (TScriptKestrun::SwitchCode(argv[i]) == TScriptKestrun::swNone && *argv[i] != '\0')
            request = argv[i];
    if (request != "--help" && request != "-h" && request != "--version")
        return std::nullopt;
    std::string packageError;
    if (ReadAppendedPackage(kSelfProgramPath, packageError) || !packageError.empty())
        return std::nullopt;
    if (request == "--version")
        std::printf("vorrix %s\n", KESTRUN_VERSION);
    else
        std::printf("%s%s", kUsage, referenceLine().c_str());
    return 0;
}

// A display named but out of reach: the run goes on as without one, and its
// history says why no window and no dialog shows.
void noteUnreachableDisplay(TScriptKestrun &engine)
{
    if (UnreachableDisplay().empty())
        return;
    engine.StartNotes.push_back("   ---> The display " + UnreachableDisplay() +
                                " cannot be reached: the script runs without a display, and its dialogs take "
                                "their no-display outcome");
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> answered = answerInformationRequest(argc, argv))
        return *answered;
    PrepareProgramStart();
    TKestrunApplication app(argc > 0 ? argv[0] : "vorrix");
    QApplication::setApplicationName(QStringLiteral("vorrix"));
    // No display name: on X11 Qt appends it to every window title.
    QApplication::setApplicationVersion(QStringLiteral(KESTRUN_VERSION));
    // The process ends when the run has ended, not when its window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    RegisterServiceCommands();
    SetRC4CryptFile(RC4CryptFileRunner); // the runner's keys: letters and digits, others "0"

    std::vector<std::string> commandLine(argv, argv + argc);
    TScriptKestrun engine;
    reportHistoryFailures(engine);
    noteUnreachableDisplay(engine);
    TRunWindow window(engine, {}, DefaultSkinFolders());
    QObject::connect(&engine, &TScriptKestrun::RunEnded, &app, [](int status) { QCoreApplication::exit(status); });
    cancelOnEndSignals(engine, &app);
    engine.FormCreate(commandLine);

    // The history gets the reason too, but an unattended caller reads this.
    if (!engine.ScriptLoadError().empty())
        std::fprintf(stderr, "vorrix: %s\n", engine.ScriptLoadError().c_str());

    if (!engine.IsCompiledScript && engine.ScriptFileName.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // The dial-up progress form and the transfer window live for the whole
    // run; DIAL shows the form while it dials.
    TfrmDialUp dialUpForm;

    engine.ReadSwitches();
    // A tray run shows its icon at the start instead of the window. Without
    // a display nobody can see the window: it is not laid out and painted.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!(engine.Switches() & (TScriptKestrun::rsHide | TScriptKestrun::rsTray)) && !offscreen)
        window.View().show();
    if (engine.StartsHidden() || offscreen)
        engine.SetUnattended();

    // Hidden until a transfer reports progress; the FTP handlers reach it
    // through TransferView().
    TfrmTransferDialog transferWindow;

    const int status = app.exec();
    // Whatever ExitCode says, a run a signal ended must not read as success.
    return g_endSignal != 0 ? 128 + g_endSignal : status;
}
