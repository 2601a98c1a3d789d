// PRINTWORD: prints the documents a mask finds and reports the outcome in
// PRINTEDFILES, PRINTEDFILE_n, PRINTPROBLEMS, PRINTPROBLEMFILE_n and
// PRINTPROBLEM_n.

#include "common/paths.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "services/printing/print_job.h"
#include "services/service_commands.h"

namespace kestrun {

namespace {

// The count as the evaluator and the script see it. Variables of an earlier
// job with higher numbers stay, as scripts read only up to the count.
void setCount(TScriptKestrun &e, const std::string &name, std::size_t count)
{
    e.SetNumericVariable(name, 0);
    e.SetIntegerVariable(name, static_cast<int32_t>(count));
}

void setList(TScriptKestrun &e, const std::string &prefix, const std::vector<std::string> &values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        e.SetOutsideVariable(prefix + std::to_string(i + 1), TValue(values[i]), vtText);
}

void printWord(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    try {
        TPrintResults results;
        if (!PrintWordDocuments(e, ctx.FirstArgument, ctx.SecondArgument, results))
            e.SetSuccess(false);
        setCount(e, "PRINTPROBLEMS", results.ProblemFiles.size());
        setCount(e, "PRINTEDFILES", results.Printed.size());
        setList(e, "PRINTPROBLEMFILE_", results.ProblemFiles);
        setList(e, "PRINTPROBLEM_", results.ProblemTexts);
        setList(e, "PRINTEDFILE_", results.Printed);
    } catch (const EBadLocalName &) {
        throw; // the run's error line names the refused name
    } catch (const std::exception &) {
        e.SetSuccess(false);
    }
}

constexpr TCommandEntry kPrintCommands[] = {
    {cmdPrintWord, printWord},
};

} // namespace

void RegisterPrintCommands() { RegisterCommands(kPrintCommands); }

} // namespace kestrun
