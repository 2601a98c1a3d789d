// The remote folder and file commands (REMOTE-CD, REMOTE-MD, REMOTE-RD,
// REMOTE-DELETE, REMOTE-RENAME, REMOTE-LIST, CHMOD, DOCOMMAND, REMOTE-EXEC,
// TOUCHREMOTEFILE) and the session switches (ASCII, BINARY, PASSIVEON,
// PASSIVEOFF, SSLON, SSLOFF, BANDWIDTH, HOSTTZDIFF, CANCELTRANSFER) and the
// remote pickers (REMOTE-FILEDIALOG, REMOTE-FOLDERDIALOG).
// A command that talks to the server leaves its outcome in FSuccess: a
// refusal fails it with one error line. A mask that matches nothing is a
// success with a line saying so; a mask command fails when any file failed.

#include "common/datetime.h"
#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/local_pickers.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"
#include "ftp/remote_picker.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"

#include <QCoreApplication>

#include <exception>
#include <vector>

namespace kestrun {

namespace {

// REMOTE-DELETE's folder rule is switched off by PERFORMCHECKS's false.
constexpr const char *kChecksOff = "FALSE";

// The failure of the step just refused: the session's text when it
// notified one, else the server's reply (both with the session's secrets hidden).
std::string refusalText(TScriptFtp &s)
{
    TScriptKestrun &e = s.Engine();
    if (s.FTP.FErrorLatch || !e.FtpSession.LastReplyText)
        return s.LastFtpErrorText;
    // One line, whatever the server's reply holds.
    return EscapeControlBytes(e.FtpSession.LastReplyText(e));
}

// A path in `folder` (as ExtractRemoteDir gives it; empty: the current one).
std::string inFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names of the file entries of `folder` (empty: the current one) that
// match `mask`; raises when the listing failed. Servers differ in whether
// LIST takes a mask, so the mask is matched here.
std::vector<std::string> matchingFiles(TScriptFtp &s, const std::string &folder, const std::string &mask)
{
    FtpStep(s, [&] { s.FTP.ListDirectory(folder); });
    std::vector<std::string> names;
    const TProxyFtpFiles &listed = s.FTP.FileRetainer();
    for (std::size_t i = 0; i < listed.FileCount(); ++i) {
        const std::string name = RemoteFileName(listed.Files(i)->Name);
        if (NameMatchesMaskList(name, mask))
            names.push_back(name);
    }
    return names;
}

// Runs `step` for each name; each failure logs one line. No match is a
// success with a line, any failed name fails the command.
template <class Step>
void forEachMatch(TScriptKestrun &e, const std::vector<std::string> &names, const std::string &mask,
                  const std::string &prefix, Step &&step)
{
    std::size_t failed = 0;
    for (const std::string &name : names) {
        try {
            step(name);
        } catch (const std::exception &error) {
            ++failed;
            e.AddLogLine(lkError, prefix + error.what());
        }
    }
    ReportMaskFiles(e, prefix, mask, names.size(), failed, "remote");
}

// One session call whose refusal fails the command with `prefix` + the text.
template <class Call>
void singleStep(TScriptKestrun &e, TScriptFtp &s, const std::string &prefix, Call &&call)
{
    try {
        FtpStep(s, call);
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, prefix + error.what());
    }
}

// A raw command; raises the refusal (class 4 or 5, or no reply).
void sendRaw(TScriptFtp &s, const std::string &command)
{
    s.ClearFtpError();
    if (s.FTP.SendLiteral(command, true) == -1)
        throw EScriptError(refusalText(s));
}

// --- folders ---

void remoteCdCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string folder = Trim(ctx.FirstArgument);
    singleStep(e, s, "   ---> Error during remote-CD: ", [&] { s.FTP.ChangeDirIfDifferent(folder); });
    e.SetVariable("CurrentRemoteDir", TValue(s.FTP.CurrentDir()), vtText, voOutside);
}

void remoteMdCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = Trim(ctx.FirstArgument);
    e.AddLogLine(lkExecution, "   ---> Remote Make Directory: \"" + folder + "\"");
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    singleStep(e, s, "   ---> Error: Unable to make remote dir: ", [&] { s.FTP.MakeDir(folder); });
}

void remoteRdCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string folder = Trim(ctx.FirstArgument);
    singleStep(e, s, "   ---> Error: Unable to remove remote dir: ", [&] { s.FTP.RemoveDir(folder); });
}

// --- files ---

// With a folder in the path (and PERFORMCHECKS other than false) the file is
// deleted from inside its folder; a refused change of folder ends the line.
void remoteDeleteCommand(TScriptKestrun &e, TExecContext &ctx)
{
    static const std::string kPrefix = "   ---> Error during remote-delete: ";
    std::string path = Trim(ctx.FirstArgument);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting " + path);
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    // Each branch handles its own failures, so the way back is always taken.
    const std::string kept = s.EnterFolderOf(path, kChecksOff);
    if (!HasWildcards(path)) {
        singleStep(e, s, kPrefix, [&] { s.FTP.DeleteFile(path); });
    } else {
        try {
            forEachMatch(e, matchingFiles(s, {}, path), path, kPrefix,
                         [&](const std::string &name) { FtpStep(s, [&] { s.FTP.DeleteFile(name); }); });
        } catch (const std::exception &error) {
            e.SetSuccess(false);
            e.AddLogLine(lkError, kPrefix + error.what());
        }
    }
    s.LeaveFolder(kept, kChecksOff);
}

// "*" in the old name renames every matching file of the current folder by
// the rename mask; "?" alone is part of one literal name.
void remoteRenameCommand(TScriptKestrun &e, TExecContext &ctx)
{
    static const std::string kPrefix = "   ---> Error during remote-rename: ";
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string from = Trim(ctx.FirstArgument);
    const std::string to = Trim(ctx.SecondArgument);
    if (from.find('*') == std::string::npos) {
        singleStep(e, s, kPrefix, [&] { s.FTP.Rename(from, to); });
        return;
    }
    try {
        const std::vector<std::string> names = matchingFiles(s, {}, from);
        forEachMatch(e, names, from, kPrefix, [&](const std::string &name) {
            const std::string target = ApplyRenameMask(name, to, '*');
            FtpStep(s, [&] { s.FTP.Rename(name, target); });
        });
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, kPrefix + error.what());
    }
}

// The listing's files and folders as numbered variables. A mask with
// wildcards is matched here against the listing of its folder.
void remoteListCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string mask = Trim(ctx.FirstArgument);
    e.AddLogLine(lkExecution, "   ---> Reading remote filelist " + mask + "!");
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const bool filter = HasWildcards(RemoteFileName(mask));
    const std::string nameMask = filter ? RemoteFileName(mask) : std::string();
    bool listed = true;
    try {
        FtpStep(s, [&] { s.FTP.ListDirectory(filter ? ExtractRemoteDir(mask) : mask); });
    } catch (const std::exception &error) {
        listed = false;
        e.AddLogLine(lkError, std::string("   ---> Error during remote-list: ") + error.what());
    }
    const TProxyFtpFiles &entries = s.FTP.FileRetainer();
    auto wanted = [&](const TProxyFtpFile &entry) {
        return !filter || NameMatchesMaskList(RemoteFileName(entry.Name), nameMask);
    };
    int32_t files = 0, folders = 0;
    if (listed) {
        for (std::size_t i = 0; i < entries.FileCount(); ++i) {
            const TProxyFtpFile &entry = *entries.Files(i);
            if (!wanted(entry))
                continue;
            const std::string n = std::to_string(++files);
            e.SetVariable("REMOTEFILES_" + n, TValue(entry.Name), vtText, voOutside);
            e.SetVariable("REMOTEDATES_" + n, TValue(DateTimeToStrWindowed(entry.DateTime)), vtText, voOutside);
            // The size's text, mirrored in the evaluator as a number.
            e.SetVariable("REMOTESIZES_" + n, TValue(std::to_string(entry.Size)), vtInteger, voOutside);
        }
        for (std::size_t i = 0; i < entries.FolderCount(); ++i) {
            const TProxyFtpFile &entry = *entries.Folders(i);
            if (wanted(entry))
                e.SetVariable("REMOTEDIRS_" + std::to_string(++folders), TValue(entry.Name), vtText, voOutside);
        }
    }
    e.SetIntegerVariable("NUMREMOTEFILES", files);
    e.SetIntegerVariable("NUMREMOTEDIRS", folders);
    e.SetSuccess(listed);
    e.AddLogLine(lkExecution,
                 "   ---> Remote filelist contains " + std::to_string(files) + " files and " + std::to_string(folders) +
                     " dirs !");
}

// SITE CHMOD under the transfer time-out; with a mask, each matching file
// of the mask's folder.
void chmodCommand(TScriptKestrun &e, TExecContext &ctx)
{
    static const std::string kPrefix = "   ---> Error during CHMOD: ";
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string mode = Trim(ctx.FirstArgument);
    const std::string target = Trim(ctx.SecondArgument);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "CHMOD " + mode + " on " + target);
    auto chmod = [&](const std::string &path) {
        s.StartTransferTimeOut(s.FTransferTimeout);
        try {
            sendRaw(s, "SITE CHMOD " + mode + " " + path);
        } catch (...) {
            s.StopTransferTimeOut();
            throw;
        }
        s.StopTransferTimeOut();
    };
    try {
        if (!HasWildcards(target)) {
            chmod(target);
            e.SetSuccess(true);
            return;
        }
        const std::string folder = ExtractRemoteDir(target);
        const std::string mask = RemoteFileName(target);
        forEachMatch(e, matchingFiles(s, folder, mask), mask, kPrefix,
                     [&](const std::string &name) { chmod(inFolder(folder, name)); });
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, kPrefix + error.what());
    }
}

// Only the first operand is sent: a command with blanks is written in
// double quotes. The reply class decides FSuccess; a failed login while
// reconnecting ends the line.
void doCommandCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    s.ClearFtpError();
    const bool answered = s.FTP.SendLiteral(ctx.FirstArgument, true) != -1;
    e.SetSuccess(answered);
    if (!answered)
        e.AddLogLine(lkError, "   ---> Error during DOCOMMAND: " + refusalText(s));
}

void remoteExecCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    try {
        sendRaw(s, "SITE REXEC " + ctx.FirstArgument);
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, std::string("   ---> Error during remote-EXEC: ") + error.what());
    }
}

// The time is a variable's value when the second operand names one, else
// the operand itself; a text that is no date-time ends the line.
void touchRemoteFileCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string path = Trim(ctx.FirstArgument);
    const std::string when = Trim(ctx.SecondArgument);
    const std::string text = e.VariableExists(when) ? e.GetVariable(when) : when;
    const TDateTime time = StrToDateTimeWindowed(text);
    TScriptFtp &s = TScriptFtp::Of(e);
    const bool set = s.FTP.Connected() && s.FTP.SetRemoteFileTime(path, time);
    e.SetSuccess(set);
    if (!set)
        e.AddLogLine(lkError,
                     "   ---> Error during TOUCHREMOTEFILE: the server did not set the time of \"" + path + "\"" +
                         (s.FTP.Connected() ? std::string() : " (not connected to a server)"));
}

// --- switches ---

void transferMode(TScriptKestrun &e, bool binary)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    s.FBinary = binary;
    e.AddLogLine(lkExecution, binary ? "   ---> BINARY transfer on!" : "   ---> ASCII transfer on!");
    e.SetSuccess(true);
    try {
        s.SetFtpBinary(binary);
        QCoreApplication::processEvents();
    } catch (const std::exception &) {
        e.SetSuccess(false);
    }
}

void asciiCommand(TScriptKestrun &e, TExecContext &) { transferMode(e, false); }
void binaryCommand(TScriptKestrun &e, TExecContext &) { transferMode(e, true); }

void passiveOnCommand(TScriptKestrun &e, TExecContext &)
{
    TScriptFtp::Of(e).FTP.SetPassive(true);
    e.AddLogLine(lkExecution, "   ---> Passive Mode ON");
}

// A connection through a proxy keeps passive mode on.
void passiveOffCommand(TScriptKestrun &e, TExecContext &)
{
    TScriptFtp::Of(e).FTP.SetPassive(false);
    e.AddLogLine(lkExecution, "   ---> Passive Mode OFF");
}

// Takes effect at the next CONNECT.
void sslOnCommand(TScriptKestrun &e, TExecContext &)
{
    TProxyFtpClient &ftp = TScriptFtp::Of(e).FTP;
    ftp.SetSSLON(true);
    ftp.SetPassive(true);
    e.AddLogLine(lkCommand, "   ---> SSL communication activated (PASV mode is also set to ON)");
}

void sslOffCommand(TScriptKestrun &e, TExecContext &) { TScriptFtp::Of(e).FTP.SetSSLON(false); }

// A text that is no number switches throttling off.
void bandwidthCommand(TScriptKestrun &e, TExecContext &ctx)
{
    int32_t limit = 0;
    TScriptFtp::Of(e).BandwidthLimit = TextToInt(Trim(ctx.FirstArgument), limit) ? limit : -1;
}

// Hours, fractions allowed (+5.5), for the rest of this executor run.
void hostTzDiffCommand(TScriptKestrun &e, TExecContext &ctx)
{
    std::string text = Trim(ctx.FirstArgument);
    double hours = 0;
    if (TextToFloat(!text.empty() && text[0] == '+' ? text.substr(1) : text, hours)) {
        ctx.HostTzDiff = hours;
        e.AddLogLine(lkExecution, "   ---> Host timezone difference: " + text + " hrs");
        return;
    }
    ctx.HostTzDiff = 0;
    e.AddLogLine(lkError, "   ---> ERROR: Host timezone difference forced to: 0 hrs");
}

void cancelTransferCommand(TScriptKestrun &e, TExecContext &)
{
    try {
        TScriptFtp::Of(e).FTP.Abort();
    } catch (const std::exception &) { }
}

// --- the pickers ---

// The picker over the engine's session, titled by DLGTITLE. Without a
// connection there is nothing to browse: it fails as every FTP command does
// and nothing is picked. The picker's own failures end the line as
// exceptions.
bool pickRemote(TScriptKestrun &e, bool foldersOnly)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return false;
    return SelectRemoteFiles(e, s.FTP, e.GetVariable("DLGTITLE"), foldersOnly);
}

void remoteFileDialogCommand(TScriptKestrun &e, TExecContext &)
{
    // The pickers share a title: a title given here stays the local file
    // picker's too.
    if (std::string title = e.GetVariable("DLGTITLE"); !Trim(title).empty())
        LocalPickers(e).File.Title = std::move(title);
    if (!pickRemote(e, false))
        return;
    const std::vector<std::string> &files = SelectedRemoteFiles();
    e.SetIntegerVariable("REMOTESELECTEDCOUNT", static_cast<int32_t>(files.size()));
    // The picked files share one folder; the picker joined it with "/".
    e.SetOutsideVariable("REMOTESELECTEDDIR", TValue(ParentLocation(files.front())), vtText);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string &path = files[i];
        e.SetOutsideVariable("REMOTESELECTEDFILE_" + std::to_string(i + 1), TValue(path.substr(path.rfind('/') + 1)),
                             vtText);
    }
}

void remoteFolderDialogCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const bool picked = pickRemote(e, true);
    e.SetOutsideVariable(ctx.FirstArgument, TValue(picked ? SelectedRemoteFiles().front() : std::string()), vtText);
}

constexpr TCommandEntry kRemoteCommands[] = {
    {cmdRemoteCd, remoteCdCommand},
    {cmdRemoteMd, remoteMdCommand},
    {cmdRemoteRd, remoteRdCommand},
    {cmdRemoteDelete, remoteDeleteCommand},
    {cmdRemoteRename, remoteRenameCommand},
    {cmdRemoteList, remoteListCommand},
    {cmdChmod, chmodCommand},
    {cmdDoCommand, doCommandCommand},
    {cmdRemoteExec, remoteExecCommand},
    {cmdTouchRemoteFile, touchRemoteFileCommand},
    {cmdAscii, asciiCommand},
    {cmdBinary, binaryCommand},
    {cmdPassiveOn, passiveOnCommand},
    {cmdPassiveOff, passiveOffCommand},
    {cmdSslOn, sslOnCommand},
    {cmdSslOff, sslOffCommand},
    {cmdBandwidth, bandwidthCommand},
    {cmdHostTzDiff, hostTzDiffCommand},
    {cmdCancelTransfer, cancelTransferCommand},
    {cmdRemoteFileDialog, remoteFileDialogCommand},
    {cmdRemoteFolderDialog, remoteFolderDialogCommand},
};

} // namespace

void RegisterRemoteCommands() { RegisterCommands(kRemoteCommands); }

} // namespace kestrun
