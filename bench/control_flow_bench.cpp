// A loop of FOR, LET, IF and GOTO through the whole engine: expansion,
// classification, the handlers and the jump lookups, line by line.

#include "engine/control_flow.h"
#include "engine/script_engine.h"
#include "engine/variable_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace kestrun;

namespace {

std::vector<std::string> loopScript(int64_t iterations, bool echo)
{
    std::vector<std::string> lines;
    if (!echo)
        lines.push_back("SKIPCOMMANDLOG");
    lines.insert(lines.end(),
                 {
                     "NUMVARIABLE x",
                     "FOR i = 1 to " + std::to_string(iterations),
                     "LET x = x+1",
                     "IF %%x%% > 0",
                     "GOTO cont",
                     "ENDIF",
                     ":cont",
                     "NEXT i",
                     "LOG %%x%%",
                 });
    return lines;
}

void runLoop(benchmark::State &state, bool echo)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name};
    static QCoreApplication app(argc, argv);
    const auto lines = loopScript(state.range(0), echo);
    QTemporaryDir dir;
    for (auto _ : state) {
        ResetVariables();
        TScriptKestrun engine;
        engine.History().SetBase(dir.path().toStdString() + "/bench.ftp", {});
        engine.History().Rotate();
        int start = -1;
        engine.ExecuteLines(start, 0, lines);
        if (engine.GetVariable("x") != std::to_string(state.range(0)))
            state.SkipWithError("the loop did not count to the end");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ControlFlowLoop(benchmark::State &state) { runLoop(state, false); }
void BM_ControlFlowLoopWithEcho(benchmark::State &state) { runLoop(state, true); }

} // namespace

BENCHMARK(BM_ControlFlowLoop)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ControlFlowLoopWithEcho)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
