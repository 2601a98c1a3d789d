// Script text files through twenty numbered output and twenty input slots,
// whole texts written to or read from files, the text editor on a text or a
// file, and the local folder and file pickers. The slots belong to the engine
// (TScriptTextFiles, its child), so they live exactly as long as it does and
// every file still open closes with it; so do the pickers' settings
// (LocalPickers).
//
// Every failure clears FSuccess and says why in one error line; nothing a
// script wrote is held back: each OUTPUTWRITE line is in the file when the
// command ends, and SAVETOFILE replaces its file whole or not at all.

#include "common/fields.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "engine/variable_store.h"
#include "services/dialogs/script_dialogs.h"
#include "services/service_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrun {

namespace {

constexpr int kSlotCount = 20;

// One open file descriptor, closed with its owner.
class TFileHandle
{
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd)
        : fd_(fd)
    { }
    ~TFileHandle() { Close(); }
    TFileHandle(const TFileHandle &) = delete;
    TFileHandle &operator=(const TFileHandle &) = delete;
    TFileHandle &operator=(TFileHandle &&other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::string fileReason(const std::string &path, const std::string &reason) { return "\"" + path + "\": " + reason; }

std::string errnoText(const std::string &path) { return fileReason(path, std::strerror(errno)); }

// Writes all bytes; false with errno set when the file takes them not all.
// The files are opened without waiting, so a pipe nobody reads makes the
// write wait where an end signal or Cancel stops it (errno ECANCELED).
bool writeAll(TScriptKestrun &e, int fd, std::string_view bytes)
{
    return WriteAll(fd, bytes, [&e] { return e.LongWorkStopped(); });
}

// A file read one line at a time; lines end with CR LF, LF or CR.
class TLineReader
{
public:
    // False with the reason when the file cannot be read. Only a regular
    // file opens: a folder fails here and not at the first line, and a pipe
    // or a device, which might never end or never answer, is refused at once.
    bool Open(const std::string &path, std::string &reason)
    {
        file_ = TFileHandle(OpenRegularFile(path, O_RDONLY, reason));
        buffer_.clear();
        pos_ = 0;
        ended_ = false;
        return file_.IsOpen();
    }
    bool IsOpen() const { return file_.IsOpen(); }
    void Close() { file_.Close(); }

    // The next line without its end; false at the end of the file (or when
    // reading fails, with errno set and `failed`).
    bool ReadLine(std::string &line, bool &failed)
    {
        failed = false;
        line.clear();
        for (;;) {
            for (; pos_ < buffer_.size(); ++pos_) {
                const char c = buffer_[pos_];
                if (c == '\n') {
                    ++pos_;
                    return true;
                }
                if (c == '\r') {
                    ++pos_;
                    // A CR ends the line; an LF right behind it belongs to it.
                    if (pos_ >= buffer_.size() && !Fill(failed))
                        return !failed;
                    if (pos_ < buffer_.size() && buffer_[pos_] == '\n')
                        ++pos_;
                    return true;
                }
                line += c;
            }
            const bool hadText = !line.empty();
            if (!Fill(failed))
                return hadText && !failed;
        }
    }

private:
    // Reads the next block; false at the end or on failure.
    bool Fill(bool &failed)
    {
        if (ended_)
            return false;
        buffer_.resize(65536);
        ssize_t n;
        do
            n = ::read(file_.Fd(), buffer_.data(), buffer_.size());
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            failed = n < 0;
            ended_ = true;
            buffer_.clear();
            pos_ = 0;
            return false;
        }
        buffer_.resize(static_cast<size_t>(n));
        pos_ = 0;
        return true;
    }

    TFileHandle file_;
    std::string buffer_;
    size_t pos_ = 0;
    bool ended_ = false;
};

// The engine's slots.
class TScriptTextFiles : public QObject
{
public:
    static TScriptTextFiles &Of(TScriptKestrun &engine)
    {
        return engine.FamilyState<TScriptTextFiles>("text-files", [&engine] {
            return std::unique_ptr<TScriptTextFiles>(new TScriptTextFiles(engine)); // owned by the engine
        });
    }

    std::array<TFileHandle, kSlotCount> Outputs;
    std::array<TLineReader, kSlotCount> Inputs;

private:
    explicit TScriptTextFiles(TScriptKestrun &engine)
        : QObject(&engine)
    { }
};

void fail(TScriptKestrun &e, TExecContext &ctx, const std::string &reason)
{
    e.SetSuccess(false);
    e.AddLogLine(lkError, "   ---> Error: " + Trim(CommandKeywords[ctx.Code]) + ": " + reason);
}

// The slot the first argument names, counted from 0; -1 after the error line.
int slotIndex(TScriptKestrun &e, TExecContext &ctx)
{
    int32_t slot = 0;
    const std::string text = Trim(ctx.FirstArgument);
    if (!TextToInt(text, slot)) {
        fail(e, ctx, "\"" + text + "\" is no slot number");
        return -1;
    }
    if (slot < 1 || slot > kSlotCount) {
        fail(e, ctx, "Slot " + std::to_string(slot) + " is not between 1 and " + std::to_string(kSlotCount));
        return -1;
    }
    return slot - 1;
}

void openOutput(TScriptKestrun &e, TExecContext &ctx, int flags)
{
    e.SetSuccess(false);
    const int slot = slotIndex(e, ctx);
    if (slot < 0)
        return;
    TFileHandle &output = TScriptTextFiles::Of(e).Outputs[slot];
    output.Close(); // what it wrote is in its file already
    const std::string path = e.ExpandLocalPath(ctx.SecondArgument);
    // A pipe with nobody reading it is refused at once, never waited on;
    // O_NONBLOCK stays, so a full one is waited on by writeAll.
    std::string reason;
    output = TFileHandle(OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_NONBLOCK | flags, reason));
    if (!output.IsOpen())
        return fail(e, ctx, fileReason(path, reason));
    e.SetSuccess(true);
}

void outputOpen(TScriptKestrun &e, TExecContext &ctx) { openOutput(e, ctx, O_TRUNC); }
void outputAppend(TScriptKestrun &e, TExecContext &ctx) { openOutput(e, ctx, O_APPEND); }

// The open slot of `table` the first argument names; nullptr after the error line.
template <typename TSlot>
TSlot *openSlot(TScriptKestrun &e, TExecContext &ctx, std::array<TSlot, kSlotCount> &table)
{
    const int slot = slotIndex(e, ctx);
    if (slot < 0)
        return nullptr;
    if (!table[slot].IsOpen()) {
        fail(e, ctx, "Slot " + std::to_string(slot + 1) + " is not open");
        return nullptr;
    }
    return &table[slot];
}

TFileHandle *openOutputSlot(TScriptKestrun &e, TExecContext &ctx)
{
    return openSlot(e, ctx, TScriptTextFiles::Of(e).Outputs);
}

TLineReader *openInputSlot(TScriptKestrun &e, TExecContext &ctx)
{
    return openSlot(e, ctx, TScriptTextFiles::Of(e).Inputs);
}

void outputWrite(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    TFileHandle *output = openOutputSlot(e, ctx);
    if (!output)
        return;
    // One write per line, straight to the file: nothing waits in a buffer
    // for a crash or a kill to lose.
    if (!writeAll(e, output->Fd(), ctx.SecondArgument + "\r\n"))
        return fail(e, ctx, "Slot " + Trim(ctx.FirstArgument) + ": " + std::strerror(errno));
    e.SetSuccess(true);
}

void outputClose(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    TFileHandle *output = openOutputSlot(e, ctx);
    if (!output)
        return;
    output->Close();
    e.SetSuccess(true);
}

void inputOpen(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const int slot = slotIndex(e, ctx);
    if (slot < 0)
        return;
    const std::string path = e.ExpandLocalPath(ctx.SecondArgument);
    std::string reason;
    if (!TScriptTextFiles::Of(e).Inputs[slot].Open(path, reason))
        return fail(e, ctx, fileReason(path, reason));
    e.SetSuccess(true);
}

void inputRead(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    TLineReader *input = openInputSlot(e, ctx);
    if (!input)
        return;
    std::string line;
    bool failed = false;
    if (!input->ReadLine(line, failed)) {
        // The end of the file is an answer, not an error.
        if (failed)
            fail(e, ctx, "Slot " + Trim(ctx.FirstArgument) + ": " + std::strerror(errno));
        return;
    }
    e.SetOutsideVariable(ctx.SecondArgument, TValue(std::move(line)), vtText);
    e.SetSuccess(true);
}

void inputClose(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    TLineReader *input = openInputSlot(e, ctx);
    if (!input)
        return;
    input->Close();
    e.SetSuccess(true);
}

// The text cut at each CR, each piece trimmed (which drops the LF behind a
// CR), the pieces joined by CR LF and the last without a line end.
std::string fileText(const std::string &text)
{
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bool first = true;
    ForEachField(text, '\r', [&](std::string_view piece) {
        if (!first)
            bytes += "\r\n";
        first = false;
        bytes += Trim(piece);
    });
    return bytes;
}

void saveToFile(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string path = e.ExpandLocalPath(ctx.FirstArgument);
    std::string text = Trim(ctx.SecondArgument);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    text = e.TypedValue(text, {}, false).ToText();
    std::string reason;
    if (!WriteFileAtomically(path, fileText(text), reason))
        return fail(e, ctx, reason);
    e.SetSuccess(true);
}

void addToFile(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string path = e.ExpandLocalPath(ctx.FirstArgument);
    std::string reason;
    TFileHandle file(OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, reason));
    if (!file.IsOpen())
        return fail(e, ctx, fileReason(path, reason));
    if (!writeAll(e, file.Fd(), fileText(ctx.SecondArgument)))
        return fail(e, ctx, errnoText(path));
    e.SetSuccess(true);
}

void loadFromFile(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string path = e.ExpandLocalPath(ctx.SecondArgument);
    std::string bytes, reason;
    if (!ReadWholeFile(path, bytes, reason))
        return fail(e, ctx, fileReason(path, reason));
    e.SetOutsideVariable(ctx.FirstArgument, TValue(JoinTextLines(SplitTextLines(bytes))), vtText);
    e.SetSuccess(true);
}

void editText(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string text = ScriptDialogs().EditText(e, {"EDITTEXT", ctx.SecondArgument, {}});
    e.SetOutsideVariable(ctx.FirstArgument, TValue(text), vtText);
}

void editFile(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string path = e.ExpandLocalPath(ctx.SecondArgument);
    const std::string text = ScriptDialogs().EditText(e, {"EDITFILE", {}, path});
    e.SetOutsideVariable(ctx.FirstArgument, TValue(text), vtText);
}

// A setting variable that is not blank replaces the stored setting.
void takeSetting(TScriptKestrun &e, const char *variable, std::string &setting)
{
    std::string value = e.GetVariable(variable);
    if (!Trim(value).empty())
        setting = std::move(value);
}

void localFolderDialog(TScriptKestrun &e, TExecContext &ctx)
{
    TFolderRequest &picker = LocalPickers(e).Folder;
    picker.ReadOnly = LowerCase(ctx.SecondArgument) == "no-buttons";
    takeSetting(e, "DLGTITLE", picker.Title);
    const std::optional<std::string> folder = ScriptDialogs().FolderDialog(e, picker);
    e.SetOutsideVariable(ctx.FirstArgument, TValue(folder.value_or(std::string())), vtText);
}

void localFileDialog(TScriptKestrun &e, TExecContext &)
{
    TFileRequest &picker = LocalPickers(e).File;
    takeSetting(e, "DLGTITLE", picker.Title);
    takeSetting(e, "DLGFILTER", picker.Filter);
    takeSetting(e, "DLGFOLDER", picker.Folder);
    const std::optional<std::vector<std::string>> files = ScriptDialogs().FileDialog(e, picker);
    if (!files || files->empty())
        return;
    e.SetIntegerVariable("LOCALSELECTEDCOUNT", static_cast<int32_t>(files->size()));
    // With its "/", so that the folder and a file name join into a path.
    e.SetOutsideVariable("LOCALSELECTEDDIR", TValue(AdjustTrailingSlash(ExtractFileDir(files->front()), true)), vtText);
    for (size_t i = 0; i < files->size(); ++i)
        e.SetOutsideVariable("LOCALSELECTEDFILE_" + std::to_string(i + 1), TValue(ExtractFileName((*files)[i])),
                             vtText);
}

constexpr TCommandEntry kTextFileCommands[] = {
    {cmdOutputOpen, outputOpen},
    {cmdOutputAppend, outputAppend},
    {cmdOutputWrite, outputWrite},
    {cmdOutputClose, outputClose},
    {cmdInputOpen, inputOpen},
    {cmdInputRead, inputRead},
    {cmdInputClose, inputClose},
    {cmdSaveToFile, saveToFile},
    {cmdAddToFile, addToFile},
    {cmdLoadFromFile, loadFromFile},
    {cmdEditText, editText},
    {cmdEditFile, editFile},
    {cmdLocalFolderDialog, localFolderDialog},
    {cmdLocalFileDialog, localFileDialog},
};

} // namespace

void RegisterTextFileCommands() { RegisterCommands(kTextFileCommands); }

} // namespace kestrun
