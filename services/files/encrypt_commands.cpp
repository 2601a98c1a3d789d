// ENCRYPTPASSWORD, ENCRYPTFILE, DECRYPTFILE, ENCRYPTSTRING and DECRYPTSTRING.
// The file commands key the file cipher with SCRAMBLEPASSWORD; the string
// commands write their hexadecimal result to StringResult.

#include "common/file_crypt.h"
#include "common/local_search.h"
#include "common/paths.h"
#include "common/rc4.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "engine/variable_store.h"
#include "services/service_commands.h"

#include <exception>

namespace kestrun {

namespace {

constexpr const char *kNoEncryptKey =
    "   ---> Error: No password for the encryption has been defined ! ( see command: \"ENCRYPTPASSWORD\" )";
constexpr const char *kNoDecryptKey =
    "   ---> Error: No password for the Decryption has been defined ! ( see command: \"ENCRYPTPASSWORD\" )";

void encryptPassword(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetVariable("SCRAMBLEPASSWORD", TValue(StripQuotes(Trim(ctx.Rest))), vtText);
}

struct TFileCommand
{
    const char *Name;       // as the error lines name it
    const char *MissingKey; // the line for an empty or blank key
    bool Decrypt;
};

// Encrypting adds ".rc4"; decrypting drops the last extension.
std::string TargetOf(const TFileCommand &command, const std::string &path)
{
    return command.Decrypt ? ChangeFileExt(path, "") : path + ".rc4";
}

void cryptFiles(TScriptKestrun &e, TExecContext &ctx, const TFileCommand &command)
{
    e.SetSuccess(false);
    // A blank key is no key: the file cipher would get an empty one.
    const std::string key = Trim(e.GetVariable("SCRAMBLEPASSWORD"));
    if (key.empty()) {
        e.AddLogLine(lkError, command.MissingKey);
        return;
    }
    const std::string during = std::string("   ---> Error: During ") + command.Name + ": ";
    try {
        const std::string path = e.ExpandLocalPath(ctx.FirstArgument);
        auto failure = [&](const std::string &name, const std::string &message) {
            e.AddLogLine(lkError, during + "\"" + name + "\": " + message);
        };
        // A long file must not hold up Cancel or an end signal.
        auto stop = [&e] { return e.LongWorkStopped(); };
        const std::string target = TargetOf(command, path);
        const TCryptFilesResult result = command.Decrypt ? DecryptFiles(path, target, key, failure, stop)
                                                         : EncryptFiles(path, target, key, failure, stop);
        if (result.Found == 0) {
            const bool mask = IsLocalMask(path);
            e.AddLogLine(lkError, during + (mask ? "No file matches \"" : "File not found: \"") + path + "\"");
            return;
        }
        e.SetSuccess(result.Failed == 0);
    } catch (const std::exception &error) {
        e.AddLogLine(lkError, during + error.what());
    }
}

void encryptFile(TScriptKestrun &e, TExecContext &ctx)
{
    static const TFileCommand command{"ENCRYPTFILE", kNoEncryptKey, false};
    cryptFiles(e, ctx, command);
}

void decryptFile(TScriptKestrun &e, TExecContext &ctx)
{
    static const TFileCommand command{"DECRYPTFILE", kNoDecryptKey, true};
    cryptFiles(e, ctx, command);
}

void encryptString(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetVariable("StringResult", TValue(EncryptStringToHex(ctx.FirstArgument, ctx.SecondArgument)), vtText);
}

void decryptString(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetVariable("StringResult", TValue(DecryptHexToString(ctx.FirstArgument, ctx.SecondArgument)), vtText);
}

constexpr TCommandEntry kEncryptCommands[] = {
    {cmdEncryptPassword, encryptPassword}, {cmdEncryptFile, encryptFile},     {cmdDecryptFile, decryptFile},
    {cmdEncryptString, encryptString},     {cmdDecryptString, decryptString},
};

} // namespace

void RegisterEncryptCommands() { RegisterCommands(kEncryptCommands); }

} // namespace kestrun
