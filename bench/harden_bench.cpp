// What GOSUB/RETURN, user-function calls and run-time includes cost as the
// store or the script grows. Each case runs at two sizes: the figures should
// stay flat where the cost must not follow the size. bench/harden.sh runs
// every case in a process of its own so that the peak memory is the case's.

#include "common/text.h"
#include "engine/control_flow.h"
#include "engine/script_engine.h"
#include "engine/variable_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>
#include <sys/resource.h>

using namespace kestrun;

namespace {

constexpr int kRepeats = 200;

void needApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void fillStore(int64_t count)
{
    ResetVariables();
    std::string name = "v";
    for (int64_t i = 0; i < count; ++i) {
        name.resize(1);
        name.append(std::to_string(i));
        Variables().SetVariable(name, TValue(std::string("value")), vtText);
    }
}

// Runs lines on a fresh engine over the store as it is; returns the engine's value of name.
std::string run(const std::vector<std::string> &lines, const std::string &name)
{
    QTemporaryDir dir;
    TScriptKestrun engine;
    engine.RunParameters = {"/usr/bin/vorrix", dir.path().toStdString() + "/bench.ftp"};
    engine.History().SetBase(dir.path().toStdString() + "/bench.ftp", {});
    int start = -1;
    engine.ExecuteLines(start, 0, lines);
    return engine.GetVariable(name);
}

void peakMemory(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One GOSUB/RETURN pair over a store of range(0) variables.
void BM_GosubReturnPair(benchmark::State &state)
{
    needApplication();
    const std::vector<std::string> lines = {"SKIPCOMMANDLOG",
                                            "SKIPEXECUTIONLOG",
                                            std::string("FOR i = 1 to ") + std::to_string(kRepeats),
                                            "GOSUB sub",
                                            "NEXT i",
                                            "ENDSCRIPT",
                                            ":sub",
                                            "LET made = inside",
                                            "LET v0 = changed",
                                            "RETURN"};
    for (auto _ : state) {
        state.PauseTiming();
        fillStore(state.range(0));
        state.ResumeTiming();
        if (run(lines, "v0") != "changed" || Variables().FindVariable("made"))
            state.SkipWithError("RETURN kept the wrong variables");
    }
    state.SetItemsProcessed(state.iterations() * kRepeats);
    peakMemory(state);
}

// GOSUBs nested range(0) deep over a store of 20,000 variables.
void BM_GosubNested(benchmark::State &state)
{
    needApplication();
    const std::vector<std::string> lines = {"SKIPCOMMANDLOG",
                                            "SKIPEXECUTIONLOG",
                                            "NUMVARIABLE depth",
                                            ":down",
                                            "LET depth = depth+1",
                                            std::string("IF %%depth%% < ") + std::to_string(state.range(0)),
                                            "GOSUB down",
                                            "ENDIF",
                                            "RETURN"};
    for (auto _ : state) {
        state.PauseTiming();
        fillStore(20000);
        state.ResumeTiming();
        if (run(lines, "depth") != std::to_string(state.range(0)))
            state.SkipWithError("the nesting did not reach its depth");
    }
    peakMemory(state);
}

// range(1) user-function calls in a script of range(0) lines; the run with
// no call gives the script's own cost, to take off.
void BM_FunctionCall(benchmark::State &state)
{
    needApplication();
    std::vector<std::string> lines = {"SKIPCOMMANDLOG",
                                      "SKIPEXECUTIONLOG",
                                      std::string("FOR i = 1 to ") + std::to_string(state.range(1)),
                                      "LET r = answer",
                                      "NEXT i",
                                      "ENDSCRIPT",
                                      "FUNCTION answer",
                                      "LET funcresult = 42",
                                      "ENDFUNC"};
    lines.resize(static_cast<size_t>(state.range(0)), "; filler");
    for (auto _ : state) {
        ResetVariables();
        if (run(lines, "r") != (state.range(1) > 0 ? "42" : ""))
            state.SkipWithError("the function gave no result");
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// range(1) user-function calls over a store of range(0) variables; the
// function changes one of them, which the call then puts back.
void BM_FunctionCallStore(benchmark::State &state)
{
    needApplication();
    const std::vector<std::string> lines = {
        "SKIPCOMMANDLOG",  "SKIPEXECUTIONLOG", std::string("FOR i = 1 to ") + std::to_string(state.range(1)),
        "LET r = answer",  "NEXT i",           "ENDSCRIPT",
        "FUNCTION answer", "LET v0 = changed", "LET funcresult = 42",
        "ENDFUNC"};
    for (auto _ : state) {
        state.PauseTiming();
        fillStore(state.range(0));
        state.ResumeTiming();
        if (run(lines, "v0") != "value" || (state.range(1) > 0 && Variables().FindVariable("r")->GetAsText() != "42"))
            state.SkipWithError("the call changed the caller's variable or gave no result");
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    peakMemory(state);
}

// range(1) run-time #INCLUDEs of a one-line file in a script of range(0)
// lines; the run with none gives the script's own cost, to take off.
void BM_RunTimeInclude(benchmark::State &state)
{
    needApplication();
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/one.inc";
    std::ofstream(file, std::ios::binary) << "LET n = n+1\r\n";
    std::vector<std::string> lines = {"SKIPCOMMANDLOG", "SKIPEXECUTIONLOG", "NUMVARIABLE n",
                                      std::string("LET f = ") + file};
    lines.insert(lines.end(), static_cast<size_t>(state.range(1)), "#INCLUDE %%f%%");
    lines.push_back("ENDSCRIPT");
    lines.resize(static_cast<size_t>(state.range(0)), "; filler");
    for (auto _ : state) {
        ResetVariables();
        if (run(lines, "n") != std::to_string(state.range(1)))
            state.SkipWithError("the included lines did not all run");
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

} // namespace

BENCHMARK(BM_GosubReturnPair)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GosubNested)->Arg(100)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FunctionCall)->ArgsProduct({{10000, 100000}, {0, kRepeats}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FunctionCallStore)
    ->ArgsProduct({{10000, 100000}, {0, kRepeats}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RunTimeInclude)
    ->ArgsProduct({{10000, 100000}, {0, kRepeats}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
