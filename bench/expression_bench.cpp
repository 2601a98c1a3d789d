// Cost of the evaluator in a script's counting loop: each step computes
// "I+1" and the loop condition compares I with its end value, both as texts
// handed to the evaluator the way the engine hands them over.
#include "engine/expression_parser.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kestrun::RemoveBlanks;
using kestrun::TParser;

constexpr int kLoopCount = 1000000;

// One whole 1,000,000-step loop per iteration, texts assigned every step.
void BM_CountingLoopByText(benchmark::State &state)
{
    TParser parser;
    for (auto _ : state) {
        parser.SetVariable("I", 1);
        int steps = 0;
        for (;;) {
            const double i = parser.Evaluate("I");
            const double end = parser.Evaluate("1000000");
            if (!(i < end))
                break;
            parser.SetVariable("I", parser.Evaluate(RemoveBlanks("I + 1")));
            ++steps;
        }
        benchmark::DoNotOptimize(steps);
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(BM_CountingLoopByText)->Unit(benchmark::kMillisecond);

// The same loop with "I+1" compiled once and I written through its cell:
// the arithmetic alone.
void BM_CountingLoopCompiledOnce(benchmark::State &state)
{
    TParser parser;
    double *i = parser.DefineVariable("I", 1);
    parser.SetExpression("I+1");
    for (auto _ : state) {
        *i = 1;
        while (*i < kLoopCount)
            *i = parser.Value();
        benchmark::DoNotOptimize(*i);
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(BM_CountingLoopCompiledOnce)->Unit(benchmark::kMillisecond);

// One step of the loop by text: "I+1" from the cache, evaluated, stored.
void BM_StepByText(benchmark::State &state)
{
    TParser parser;
    parser.SetVariable("I", 1);
    for (auto _ : state)
        parser.SetVariable("I", parser.Evaluate("I+1"));
    benchmark::DoNotOptimize(parser.GetVariable("I"));
}
BENCHMARK(BM_StepByText);

// Compiling without the cache's help: more distinct texts than it keeps.
void BM_CompileUncached(benchmark::State &state)
{
    TParser parser;
    parser.SetVariable("I", 1);
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < 2 * kestrun::kExpressionCacheSize; ++k)
        texts.push_back("I+" + std::to_string(k));
    std::size_t next = 0;
    for (auto _ : state) {
        parser.SetExpression(texts[next]);
        next = (next + 1) % texts.size();
    }
}
BENCHMARK(BM_CompileUncached);

void BM_CompileUncachedLarger(benchmark::State &state)
{
    TParser parser;
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < 2 * kestrun::kExpressionCacheSize; ++k)
        texts.push_back("(A*B-C/D+SIN(X)*COS(Y))DIV2+MAX(A," + std::to_string(k) + ")^2-T MOD3");
    for (std::string &text : texts)
        text = RemoveBlanks(text);
    std::size_t next = 0;
    for (auto _ : state) {
        parser.SetExpression(texts[next]);
        next = (next + 1) % texts.size();
    }
}
BENCHMARK(BM_CompileUncachedLarger);

void BM_EvaluateLarger(benchmark::State &state)
{
    TParser parser;
    parser.SetVariable("A", 3);
    parser.SetVariable("D", 2);
    parser.SetExpression("(A*B-C/D+SIN(X)*COS(Y))DIV2+MAX(A,7)^2-TMOD3");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.Value());
}
BENCHMARK(BM_EvaluateLarger);

} // namespace
