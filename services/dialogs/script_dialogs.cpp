/*
 * Implements the MESSAGEDIALOG rules, the two answerers that need no widgets, and the choice of
 * which answerer the process uses. The MESSAGEDIALOG helpers turn the script's type and button
 * letters into enums and back again. TUnattendedDialogs logs one no-display line and returns each
 * kind's cancel outcome. TAnsweredDialogs sends every kind through TakeAnswer, with a check lambda
 * that accepts or refuses the next line of its TDialogAnswers. ScriptDialogs builds one
 * process-wide instance on first call, from KESTRUN_DIALOG_ANSWERS and the Qt platform, and
 * ReplaceScriptDialogs swaps that instance.
 */
#include "services/dialogs/script_dialogs.h"

#include "common/fields.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/script_engine.h"
#include "services/dialogs/widget_dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

namespace kestrun {

// --- MESSAGEDIALOG rules ---

TMessageDialogType ParseDialogType(std::string_view text)
{
    // The order of the tests sets the precedence. "cw" is a confirmation because 'c' is tested
    // before 'w', and any 'e' beats both, so "close" is an error.
    const std::string lower = LowerCase(text);
    if (lower.find('e') != std::string::npos)
        return TMessageDialogType::Error;
    if (lower.find('c') != std::string::npos)
        return TMessageDialogType::Confirmation;
    if (lower.find('w') != std::string::npos)
        return TMessageDialogType::Warning;
    return TMessageDialogType::Information;
}

TDialogButtons ParseDialogButtons(std::string_view text)
{
    // Unknown letters are skipped and repeated letters set the same bit, so "yny" gives dbYes|dbNo
    // (3). An empty set falls back to dbOK, so a dialog always has a button.
    TDialogButtons buttons = 0;
    for (char c : text)
        if (TDialogButton b = DialogButtonOfLetter(c); b != dbNone)
            buttons |= b;
    return buttons != 0 ? buttons : TDialogButtons(dbOK);
}

// The switch names every enumerator; the final return only covers a value outside them.
const char *DialogTypeCaption(TMessageDialogType type)
{
    switch (type) {
    case TMessageDialogType::Error: return "Error";
    case TMessageDialogType::Confirmation: return "Confirm";
    case TMessageDialogType::Warning: return "Warning";
    case TMessageDialogType::Information: return "Information";
    }
    return "Information";
}

// This is the inverse of DialogButtonOfLetter for the six buttons. MessageDialog's check uses the
// pair to turn an accepted "y" into the logged "Y". A combined value such as dbYes|dbNo matches no
// case and gives 0.
char DialogButtonLetter(TDialogButton button)
{
    switch (button) {
    case dbOK: return 'O';
    case dbCancel: return 'C';
    case dbRetry: return 'R';
    case dbYes: return 'Y';
    case dbNo: return 'N';
    case dbAll: return 'A';
    case dbNone: break;
    }
    return 0;
}

TDialogButton DialogButtonOfLetter(char letter)
{
    // AsciiUpper makes the lookup case-blind: 'y' and 'Y' both give dbYes.
    switch (AsciiUpper(letter)) {
    case 'O': return dbOK;
    case 'C': return dbCancel;
    case 'R': return dbRetry;
    case 'Y': return dbYes;
    case 'N': return dbNo;
    case 'A': return dbAll;
    default: return dbNone;
    }
}

// The list order is the priority. Yes|OK (5) gives dbOK, while No|Cancel (10) contains none of the
// three and gives dbNone.
TDialogButton DefaultDialogButton(TDialogButtons buttons)
{
    for (TDialogButton b : {dbOK, dbYes, dbRetry})
        if (buttons & b)
            return b;
    return dbNone;
}

// Cancel comes first, so Yes|No|Cancel (11) gives dbCancel. Yes|No gives dbNo, and Yes alone gives
// dbNone.
TDialogButton EscapeDialogButton(TDialogButtons buttons)
{
    for (TDialogButton b : {dbCancel, dbNo, dbOK})
        if (buttons & b)
            return b;
    return dbNone;
}

// The order comes from this fixed list, not from the order of the script's letters. "coy" and
// "yoc" both lay out Yes, OK, Cancel.
std::vector<TDialogButton> DialogButtonOrder(TDialogButtons buttons)
{
    std::vector<TDialogButton> order;
    for (TDialogButton b : {dbYes, dbNo, dbOK, dbCancel, dbRetry, dbAll})
        if (buttons & b)
            order.push_back(b);
    return order;
}

// --- the text editor's content ---

std::string TextEditStartText(const std::string &text, const std::string &fileName)
{
    // An empty fileName skips the read. A named file that cannot be read falls back to the given
    // text rather than failing.
    std::string bytes;
    if (!fileName.empty() && ReadWholeFile(fileName, bytes))
        return bytes;
    return text;
}

std::string TextEditResult(std::string_view content) { return JoinTextLines(SplitTextLines(content)); }

// --- no display ---

void TUnattendedDialogs::NoDisplay(TScriptKestrun &engine, std::string_view keyword)
{
    // Every unattended method logs this one error-level line before returning its cancel outcome.
    engine.AddLogLine(lkError, "   ---> Error: No display for " + std::string(keyword) + ", taken as cancelled");
}

void TUnattendedDialogs::ShowMessageBox(TScriptKestrun &engine, const TMessageBoxRequest &)
{
    NoDisplay(engine, "MESSAGE");
}

TDialogButton TUnattendedDialogs::MessageDialog(TScriptKestrun &engine, const TMessageDialogRequest &)
{
    NoDisplay(engine, "MESSAGEDIALOG");
    return dbNone;
}

TInputResult TUnattendedDialogs::InputText(TScriptKestrun &engine, const TInputRequest &request)
{
    NoDisplay(engine, "INPUT");
    // The cancelled flag comes with the default text, so a caller that reads Text anyway still
    // gets a usable value.
    return {request.DefaultText, true};
}

std::string TUnattendedDialogs::EditText(TScriptKestrun &engine, const TTextEditRequest &request)
{
    NoDisplay(engine, request.Keyword);
    // The editor has no cancel, so the outcome is its starting content: the file's bytes if
    // readable, else the text. It is shaped by TextEditResult exactly like an edited result.
    return TextEditResult(TextEditStartText(request.Text, request.FileName));
}

std::optional<std::string> TUnattendedDialogs::FolderDialog(TScriptKestrun &engine, const TFolderRequest &)
{
    NoDisplay(engine, "LOCAL-FOLDERDIALOG");
    return std::nullopt;
}

std::optional<std::vector<std::string>> TUnattendedDialogs::FileDialog(TScriptKestrun &engine, const TFileRequest &)
{
    NoDisplay(engine, "LOCAL-FILEDIALOG");
    return std::nullopt;
}

TFormAnswerer TUnattendedDialogs::HtmlForm(TScriptKestrun &engine, std::string_view keyword)
{
    NoDisplay(engine, keyword);
    // Nobody tells the forms code that no page is shown and nobody answers it.
    return TFormAnswerer::Nobody;
}

std::optional<TDialLogin> TUnattendedDialogs::DialLogin(TScriptKestrun &engine, const TDialLoginRequest &)
{
    NoDisplay(engine, "DIAL");
    return std::nullopt;
}

std::optional<std::vector<std::string>> TUnattendedDialogs::PickRemoteFiles(TScriptKestrun &engine,
                                                                            TExtListFeederRemote &,
                                                                            const TRemotePickRequest &request)
{
    NoDisplay(engine, request.Keyword());
    return std::nullopt;
}

// --- the answers file ---

void TAnsweredDialogs::SayLoadError(TScriptKestrun &engine)
{
    // loadErrorSaid_ limits the message to one per answerer. An empty LoadError means the file
    // loaded, so nothing is logged.
    if (loadErrorSaid_ || answers_.LoadError().empty())
        return;
    loadErrorSaid_ = true;
    engine.AddLogLine(lkError, "   ---> Error: " + answers_.LoadError());
}

std::optional<TDialogAnswer> TAnsweredDialogs::TakeAnswer(TScriptKestrun &engine, std::string_view keyword,
                                                          const TAnswerCheck &check)
{
    // This runs first so that the load error comes before the first dialog's no-answer line.
    SayLoadError(engine);
    if (std::optional<TDialogAnswer> answer = answers_.Take(keyword)) {
        // The check only sees a line that Take returned for this keyword. An empty word from the
        // check falls through to the same NoAnswer path as a missing line. Only the check's word
        // is logged, never answer.Text.
        if (const std::string word = check(*answer); !word.empty()) {
            engine.AddLogLine(lkExecution, "   ---> Answer for " + std::string(keyword) + ": " + word);
            return answer;
        }
    }
    NoAnswer(engine, keyword);
    return std::nullopt;
}

// A static member of the base class, so any answerer type can log the same no-answer line.
void TScriptDialogs::NoAnswer(TScriptKestrun &engine, std::string_view keyword)
{
    engine.AddLogLine(lkError, "   ---> Error: No answer for " + std::string(keyword) + " in the answers file");
}

std::optional<TDialogAnswer> TAnsweredDialogs::TakeFormStep(TScriptKestrun &engine, bool required,
                                                            const TFormStepCheck &check)
{
    SayLoadError(engine);
    // When a step is optional and the next line is not "FORM" (or there is none), nothing is
    // returned and nothing logged. A required step goes through TakeAnswer, which logs NoAnswer
    // when the line is missing.
    if (!required && !answers_.NextIs("FORM"))
        return std::nullopt;
    return TakeAnswer(engine, "FORM", check);
}

TAnsweredDialogs::TAnswerCheck TAnsweredDialogs::AcceptWords(std::vector<std::string> words)
{
    // The words are moved into the capture, so the check owns them after AcceptWords returns. The
    // word returned is the list's spelling: a file's "OK" is logged as "ok".
    return [words = std::move(words)](const TDialogAnswer &answer) -> std::string {
        for (const std::string &word : words)
            if (SameText(answer.Word, word))
                return word;
        return {};
    };
}

void TAnsweredDialogs::ShowMessageBox(TScriptKestrun &engine, const TMessageBoxRequest &)
{
    // The result is dropped. A message box has one outcome, so only the log line and the used-up
    // line matter.
    TakeAnswer(engine, "MESSAGE", AcceptWords({"ok"}));
}

TDialogButton TAnsweredDialogs::MessageDialog(TScriptKestrun &engine, const TMessageDialogRequest &request)
{
    // One letter, of a button the dialog shows.
    auto check = [&request](const TDialogAnswer &answer) -> std::string {
        // The word must be one character naming a button the dialog shows. With Buttons = Yes|No
        // (3), "y" passes and logs "Y". "o" maps to dbOK (4), and 3 & 4 is 0, so it is refused. An
        // unknown letter maps to dbNone (0) and always fails.
        if (answer.Word.size() != 1 || !(request.Buttons & DialogButtonOfLetter(answer.Word[0])))
            return {};
        return std::string(1, DialogButtonLetter(DialogButtonOfLetter(answer.Word[0])));
    };
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, "MESSAGEDIALOG", check);
    // The check accepted only one-letter words, so Word[0] is the accepted letter.
    return answer ? DialogButtonOfLetter(answer->Word[0]) : dbNone;
}

TInputResult TAnsweredDialogs::InputText(TScriptKestrun &engine, const TInputRequest &request)
{
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, "INPUT", AcceptWords({"ok", "cancel"}));
    // A "cancel" answer and a missing answer both give the default text flagged cancelled. Only
    // "ok" returns the answer's text with Cancelled false.
    if (answer && SameText(answer->Word, "ok"))
        return {answer->Text, false};
    return {request.DefaultText, true};
}

std::string TAnsweredDialogs::EditText(TScriptKestrun &engine, const TTextEditRequest &request)
{
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, request.Keyword, AcceptWords({"keep", "text"}));
    // "text" replaces the content with the unescaped answer text. "keep", a refusal or no line
    // keeps the starting content. Both paths pass through TextEditResult.
    if (answer && SameText(answer->Word, "text"))
        return TextEditResult(UnescapeAnswerText(answer->Text));
    return TextEditResult(TextEditStartText(request.Text, request.FileName));
}

std::optional<std::string> TAnsweredDialogs::FolderDialog(TScriptKestrun &engine, const TFolderRequest &)
{
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, "LOCAL-FOLDERDIALOG", AcceptWords({"ok", "cancel"}));
    // The folder is returned as written in the answer. Unlike FileDialog, no relative path is
    // resolved.
    if (answer && SameText(answer->Word, "ok"))
        return answer->Text;
    return std::nullopt;
}

namespace {

std::vector<std::string> answeredPaths(const std::string &text)
{
    std::vector<std::string> paths = SplitText(text, '|');
    // Empty pieces are dropped, so an answer made only of separators counts as naming no paths.
    std::erase(paths, std::string());
    return paths;
}

} // namespace

std::optional<std::vector<std::string>> TAnsweredDialogs::FileDialog(TScriptKestrun &engine,
                                                                     const TFileRequest &request)
{
    // "ok" must name at least one file: a confirmed pick of nothing does not exist.
    auto check = [](const TDialogAnswer &answer) -> std::string {
        if (SameText(answer.Word, "cancel"))
            return "cancel";
        if (SameText(answer.Word, "ok") && !answeredPaths(answer.Text).empty())
            return "ok";
        return {};
    };
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, "LOCAL-FILEDIALOG", check);
    // Only an accepted "ok" carries paths. A "cancel", a refusal or a missing line all give
    // nothing.
    if (!answer || !SameText(answer->Word, "ok"))
        return std::nullopt;
    // A name without its folder is one a person types in the dialog: it is
    // taken in the folder the dialog opens in, its own folder or else the
    // current folder (where a file dialog first opens).
    const std::string folder = AbsolutePath(request.Folder.empty() ? std::string(".") : request.Folder);
    std::vector<std::string> paths = answeredPaths(answer->Text);
    for (std::string &path : paths)
        if (path.front() != '/')
            path = AbsolutePath(JoinPath(folder, path));
    return paths;
}

namespace {

// "entry|user|password": the password is the rest, "|" and all.
std::optional<TDialLogin> answeredDialLogin(const std::string &text)
{
    // "work|ann|p|w" gives entry "work", user "ann" and password "p|w". "work|ann" has one bar and
    // is refused. "work||" gives an empty user and password.
    const std::size_t first = text.find('|');
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t second = text.find('|', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    return TDialLogin{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

} // namespace

std::optional<TDialLogin> TAnsweredDialogs::DialLogin(TScriptKestrun &engine, const TDialLoginRequest &)
{
    auto check = [](const TDialogAnswer &answer) -> std::string {
        if (SameText(answer.Word, "cancel"))
            return "cancel";
        // The text is parsed here only to accept or refuse it, then parsed again after acceptance
        // to build the result.
        if (SameText(answer.Word, "ok") && answeredDialLogin(answer.Text))
            return "ok";
        return {};
    };
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, "DIAL", check);
    if (answer && SameText(answer->Word, "ok"))
        return answeredDialLogin(answer->Text);
    return std::nullopt;
}

std::optional<std::vector<std::string>> TAnsweredDialogs::PickRemoteFiles(TScriptKestrun &engine,
                                                                          TExtListFeederRemote &feeder,
                                                                          const TRemotePickRequest &request)
{
    // names is filled only inside the check and returned only when the check accepted, so a
    // refusal partway through never reaches the caller.
    std::vector<std::string> names;
    // The picker opens (at its start folder) only when its answer is there,
    // then goes where the answer points and checks what it names.
    auto check = [&](const TDialogAnswer &answer) -> std::string {
        if (SameText(answer.Word, "cancel"))
            return "cancel";
        if (!SameText(answer.Word, "ok"))
            return {};
        const std::vector<std::string> paths = answeredPaths(answer.Text);
        // A folder pick needs exactly one path; a file pick needs at least one.
        if (paths.empty() || (request.FoldersOnly && paths.size() != 1))
            return {};
        // Only "/" separates: ":" and "\\" are ordinary characters of remote names.
        const std::string folder = request.FoldersOnly ? paths.front() : ParentLocation(paths.front());
        // The feeder is activated before its location is read or changed.
        feeder.Activate();
        // The location changes only when it differs from the folder. A failed change refuses the
        // answer, as a folder that cannot be entered would.
        if (folder != feeder.Location() && !feeder.ChangeLocation(folder))
            return {};
        if (request.FoldersOnly)
            return "ok";
        for (const std::string &path : paths) {
            // rfind returns npos for a path with no '/', and npos + 1 wraps to 0, so such a path
            // is looked up whole. Every path must share the first path's folder and name an
            // existing non-folder item there. The feeder's own item->Name is what gets recorded.
            const TFileItem *item = feeder.FindItem(path.substr(path.rfind('/') + 1));
            if (ParentLocation(path) != folder || item == nullptr || item->IsFolder())
                return {};
            names.push_back(item->Name);
        }
        return "ok";
    };
    const std::optional<TDialogAnswer> answer = TakeAnswer(engine, request.Keyword(), check);
    if (answer && SameText(answer->Word, "ok"))
        return names;
    return std::nullopt;
}

// --- the process's choice ---

TDialogAnswerer ChooseDialogAnswerer(const char *answersFile, std::string_view platformName)
{
    // A non-empty answers file wins even when a display exists. An empty variable counts as unset.
    if (answersFile != nullptr && *answersFile != '\0')
        return TDialogAnswerer::AnswersFile;
    // An empty platform is what chooseDialogs passes when there is no QGuiApplication.
    if (platformName.empty() || platformName == "offscreen" || platformName == "minimal")
        return TDialogAnswerer::Unattended;
    return TDialogAnswerer::Widgets;
}

namespace {

std::unique_ptr<TScriptDialogs> &processDialogs()
{
    // A function-local static, created on first call and kept until exit. ScriptDialogs and
    // ReplaceScriptDialogs share it.
    static std::unique_ptr<TScriptDialogs> dialogs;
    return dialogs;
}

std::unique_ptr<TScriptDialogs> chooseDialogs()
{
    const char *answersFile = std::getenv("KESTRUN_DIALOG_ANSWERS");
    // Without a GUI application there is no platform, and nothing can be shown.
    std::string platform;
    // qobject_cast gives null both for a plain QCoreApplication and for no application at all, so
    // console runs come out Unattended.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
        platform = QGuiApplication::platformName().toStdString();
    switch (ChooseDialogAnswerer(answersFile, platform)) {
    // ChooseDialogAnswerer only returns AnswersFile for a non-null, non-empty name, so answersFile
    // is usable here.
    case TDialogAnswerer::AnswersFile: return std::make_unique<TAnsweredDialogs>(TDialogAnswers::FromFile(answersFile));
    case TDialogAnswerer::Unattended: return std::make_unique<TUnattendedDialogs>();
    case TDialogAnswerer::Widgets: break;
    }
    // The Widgets case leaves the switch and lands here.
    return MakeWidgetDialogs();
}

} // namespace

TScriptDialogs &ScriptDialogs()
{
    std::unique_ptr<TScriptDialogs> &dialogs = processDialogs();
    // The choice is made once. Later changes to the variable or the platform have no effect until
    // ReplaceScriptDialogs installs nullptr.
    if (!dialogs)
        dialogs = chooseDialogs();
    return *dialogs;
}

std::unique_ptr<TScriptDialogs> ReplaceScriptDialogs(std::unique_ptr<TScriptDialogs> dialogs)
{
    // The old instance is moved out before the new one goes in. References that ScriptDialogs()
    // handed out earlier now refer to the returned object, which lives only as long as the caller
    // keeps it.
    std::unique_ptr<TScriptDialogs> previous = std::move(processDialogs());
    processDialogs() = std::move(dialogs);
    return previous;
}

} // namespace kestrun
