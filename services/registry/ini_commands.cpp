// The INI file commands. The file is named by CurrentInifile and resolved
// against CurrentLocalDir each time a command runs, so a later change of the
// folder changes which file a relative name means.

#include "common/inifile.h"
#include "common/text.h"
#include "engine/arguments.h"
#include "engine/command_table.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"
#include "engine/variable_store.h"
#include "services/registry/registry_family.h"

#include <optional>

namespace kestrun {

namespace {

// The argument list when it holds `count` arguments and a file is named;
// otherwise the error line is logged and nothing is returned.
std::optional<std::vector<std::string>> iniArguments(TScriptKestrun &e, const TExecContext &ctx, std::size_t count,
                                                     const char *what)
{
    std::vector<std::string> args;
    SplitTokenList(Trim(ctx.Rest), args, true);
    if (args.size() < count + 1) {
        e.AddLogLine(lkError, std::string("   ---> Error: Wrong number of parameters for INIfile ") + what + " !");
        return std::nullopt;
    }
    if (e.GetVariable("CurrentInifile").empty()) {
        e.AddLogLine(lkError, "   ---> Error: No Inifile defined !");
        return std::nullopt;
    }
    return args;
}

// The INI file read whole; nothing after the error line when it is there but
// cannot be read (a pipe or a device among them, which might never end).
std::optional<TIniFile> openIni(TScriptKestrun &e)
{
    TIniFile ini(e.ExpandLocalPath(e.GetVariable("CurrentInifile")));
    if (!ini.ReadError().empty()) {
        e.AddLogLine(lkError, "   ---> Error: Unable to read " + ini.FileName() + ": " + ini.ReadError());
        return std::nullopt;
    }
    return ini;
}

void readIniFile(TScriptKestrun &e, TExecContext &ctx)
{
    const auto args = iniArguments(e, ctx, 3, "read");
    if (!args)
        return;
    const std::optional<TIniFile> ini = openIni(e);
    if (!ini)
        return;
    const std::string &name = (*args)[1];
    if (e.IsNumericVariable(name)) {
        std::string text = ini->ReadString((*args)[2], (*args)[3], "0");
        std::erase(text, ' ');
        const double value = e.EvaluateExpression(text);
        e.NumericMirror().SetVariable(UpperCase(Trim(name)), value);
        e.SetVariable(name, TValue(value), vtInteger);
    } else {
        e.SetOutsideVariable(name, TValue(ini->ReadString((*args)[2], (*args)[3], "")), vtText);
    }
}

void writeIniFile(TScriptKestrun &e, TExecContext &ctx)
{
    const auto args = iniArguments(e, ctx, 3, "write");
    if (!args)
        return;
    std::optional<TIniFile> ini = openIni(e);
    if (ini)
        ini->WriteString((*args)[2], (*args)[3], (*args)[1]);
}

void deleteKeyIniFile(TScriptKestrun &e, TExecContext &ctx)
{
    const auto args = iniArguments(e, ctx, 2, "Key Delete");
    if (!args)
        return;
    std::optional<TIniFile> ini = openIni(e);
    if (ini)
        ini->DeleteKey((*args)[1], (*args)[2]);
}

void deleteSectionIniFile(TScriptKestrun &e, TExecContext &ctx)
{
    const auto args = iniArguments(e, ctx, 1, "Section Delete");
    if (!args)
        return;
    std::optional<TIniFile> ini = openIni(e);
    if (ini)
        ini->EraseSection((*args)[1]);
}

void openIniFile(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetOutsideVariable("CurrentInifile", TValue(ctx.FirstArgument), vtText);
}

void closeIniFile(TScriptKestrun &e, TExecContext &)
{
    e.SetOutsideVariable("CurrentInifile", TValue(std::string()), vtText);
}

constexpr TCommandEntry kIniCommands[] = {
    {cmdOpenIniFile, openIniFile},           {cmdCloseIniFile, closeIniFile},
    {cmdReadIniFile, readIniFile},           {cmdWriteIniFile, writeIniFile},
    {cmdDeleteKeyIniFile, deleteKeyIniFile}, {cmdDeleteSectionIniFile, deleteSectionIniFile},
};

} // namespace

void RegisterIniCommands() { RegisterCommands(kIniCommands); }

} // namespace kestrun
