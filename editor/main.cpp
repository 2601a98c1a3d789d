// The editor: one main window with the script browser and a tabbed page for
// every open script.

#include "common/rc4.h"
#include "editor/about_box.h"
#include "editor/hand_over.h"
#include "editor/main_window.h"
#include "editor/shell_ext.h"
#include "services/processes/app_startup.h"
#include "services/service_commands.h"

#include "common/inifile.h"
#include "editor/editor_settings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

using namespace kestrun;

namespace {

constexpr const char *kUsage =
    "usage: kestrun [FILE]\n"
    "       kestrun --associate | --remove-association\n"
    "Opens FILE (a script) in the editor; without it, the scripts open at the last close.\n"
    "When an editor runs already, FILE opens in that one.\n"
    "--associate makes script files open with vorrix and \"Edit with Kestrun\" on the desktop;\n"
    "--remove-association takes that back.\n";

enum class TParsed { Run, Help, Bad, Associate, RemoveAssociation };

// One file, made absolute; "--help" and "-h" print the usage; any other
// option is refused, so a mistyped switch never opens as a file.
TParsed parseCommandLine(int argc, char **argv, std::optional<std::string> &file, std::string &bad)
{
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (argument == "--help" || argument == "-h"))
            return TParsed::Help;
        if (!optionsEnd && argument == "--associate")
            return TParsed::Associate;
        if (!optionsEnd && argument == "--remove-association")
            return TParsed::RemoveAssociation;
        if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            bad = "unknown option \"" + argument + "\"";
            return TParsed::Bad;
        }
        if (!file) // further files are ignored, as they always were
            file = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argument.c_str())))
                       .toStdString();
    }
    return TParsed::Run;
}

// The two Tools commands without a window: the message on standard output,
// a failure's text on standard error.
int runAssociation(int argc, char **argv, bool associate)
{
    QCoreApplication app(argc, argv);
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    std::string error;
    const bool done = associate ? AssociateScriptFiles(folder, error) : RemoveScriptAssociation(folder, error);
    if (!done) {
        QString text = QString::fromStdString(error);
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        std::fprintf(stderr, "kestrun: %s\n", text.toLocal8Bit().constData());
        return 1;
    }
    if (associate) {
        try {
            TIniFile ini(EditorIniFileName());
            ini.WriteBool("System", "Files Associated", true);
        } catch (const IniFileError &) { }
    }
    std::printf("%s\n", associate ? kAssociatedMessage : kRemovedMessage);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<std::string> file;
    std::string bad;
    switch (parseCommandLine(argc, argv, file, bad)) {
    case TParsed::Help: std::fputs(kUsage, stdout); return 0;
    case TParsed::Bad: std::fprintf(stderr, "kestrun: %s (try --help)\n", bad.c_str()); return 2;
    case TParsed::Associate: return runAssociation(argc, argv, true);
    case TParsed::RemoveAssociation: return runAssociation(argc, argv, false);
    case TParsed::Run: break;
    }
    if (file) {
        std::string answer;
        switch (HandOverToRunningEditor(*file, answer)) {
        case THandOver::Opened: return 0;
        case THandOver::Refused: std::fprintf(stderr, "kestrun: %s\n", answer.c_str()); return 1;
        case THandOver::NoEditor: break;
        case THandOver::NoAnswer:
            // The editor there has the path and may open it yet: a second
            // editor would have the same file open twice.
            std::fprintf(
                stderr,
                "kestrun: the editor on port %d (kestrun.ini, [Applet] Port) took %s but gave no answer within %d s; "
                "no second editor is started\n",
                RunningEditorPort(), file->c_str(), kHandOverAnswerMs / 1000);
            return 1;
        }
    }

    PrepareProgramStart();
    if (!UnreachableDisplay().empty()) {
        // Unlike the runner the editor is nothing without its window.
        std::fprintf(stderr, "kestrun: the editor needs a display, and %s cannot be reached\n",
                     UnreachableDisplay().c_str());
        return 1;
    }
    TKestrunApplication app(argc > 0 ? argv[0] : "kestrun");
    QApplication::setApplicationName(QStringLiteral("kestrun"));
    // No display name: on X11 Qt appends it to every window title, and the
    // titles are the captions alone.
    QApplication::setApplicationVersion(QStringLiteral(KESTRUN_VERSION));
    RegisterServiceCommands();
    SetRC4CryptFile(RC4CryptFileEditor);

    ShowSplash();
    TfrmMain window(file);
    window.show();
    const int status = app.exec();
    return status;
}
