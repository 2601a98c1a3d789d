// What a telnet answer costs per block read: the decoder's Feed of 64 KiB
// of text lines (with a little option talk now and then, as a host sends),
// beside the least any receiver does with the block, appending it to a
// string. Run by hand: the ratio Feed / append is the decoder's own cost.

#include "services/telnet/telnet_client.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// 64 KiB of "line 000123 of the answer" lines; with `talk`, an IAC NOP
// between lines every 4 KiB.
std::string Block(bool talk)
{
    std::string block;
    block.reserve(kBlock + 64);
    for (int n = 0; block.size() < kBlock; ++n) {
        block += "line " + std::to_string(100000 + n) + " of the answer\r\n";
        if (talk && block.size() % 4096 < 32)
            block += "\xff\xf1";
    }
    block.resize(kBlock);
    if (block.back() == '\xff')
        block.back() = 'x'; // no command cut in two between blocks
    return block;
}

void BM_Feed(benchmark::State &state)
{
    const std::string block = Block(state.range(0) != 0);
    kestrun::TTelnetDecoder decoder;
    std::string replies;
    for (auto _ : state) {
        std::string data = decoder.Feed(block, replies);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

void BM_Append(benchmark::State &state)
{
    const std::string block = Block(state.range(0) != 0);
    for (auto _ : state) {
        std::string data;
        data.append(block);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

} // namespace

BENCHMARK(BM_Feed)->Arg(0)->Arg(1);
BENCHMARK(BM_Append)->Arg(0)->Arg(1);
