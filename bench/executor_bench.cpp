// Classification and the per-line cost of the line loop.

#include "engine/keywords.h"
#include "engine/script_engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace kestrun;

static void BM_ClassifyCommandLine(benchmark::State &state)
{
    const char *lines[] = {"LOG hello world", "GET file.txt",         "POP3RETRIEVELIST",     "TELNET.WRITELN x",
                           "FORCEUPPEROFF",   "NOSUCHCOMMAND at all", "host=ftp.example.com", "IF %%a%% = 1"};
    std::string rest, first, second;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClassifyCommandLine(lines[i++ & 7], rest, first, second));
    }
}
BENCHMARK(BM_ClassifyCommandLine);

static void BM_ExecuteLines(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name};
    static QCoreApplication app(argc, argv);
    std::vector<std::string> lines;
    lines.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        lines.push_back(i % 2 ? "LOG line " + std::to_string(i) : "; comment " + std::to_string(i));
    QTemporaryDir dir;
    for (auto _ : state) {
        TScriptKestrun engine;
        engine.History().SetBase(dir.path().toStdString() + "/bench.ftp", {});
        engine.History().Rotate();
        int start = -1;
        engine.ExecuteLines(start, 0, lines);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_ExecuteLines)->Unit(benchmark::kMillisecond);
