// Reading a large Unix listing: 100,000 lines of mixed files, folders and
// links, with years and times, as one LIST reply.

#include "ftp/listing_parser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <string>
#include <vector>

using namespace kestrun;

// The C library hands freed memory back to the system and the next round
// pays a page fault for every page it touches again; kept, the rounds
// measure the reading itself. The first round is reported on its own.
[[maybe_unused]] static const bool kKeepFreedMemory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

static std::vector<std::string> UnixListing(int count)
{
    static const char *const forms[] = {
        "-rw-r--r--    1 1000     1000         %d Mar 12  2003 file-%d.txt",
        "drwxr-xr-x    2 owner    group        4096 Nov 02 08:30 folder %d",
        "lrwxrwxrwx    1 owner    group          15 Dec 13 22:48 link-%d -> target-%d",
        "-rw-r--r--    1 owner               %d Jan  5  2024 no group %d",
    };
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count) + 1);
    lines.emplace_back("total 123456");
    char line[160];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, forms[i % 4], i * 7, i);
        lines.emplace_back(line);
    }
    return lines;
}

static void BM_ParseUnixListing(benchmark::State &state)
{
    const std::vector<std::string> lines = UnixListing(static_cast<int>(state.range(0)));
    const TDateTime today = EncodeDate(2026, 12, 13);
    for (auto _ : state) {
        TDirectoryListing listing = ParseDirectoryListing(lines, lhDetect, today);
        benchmark::DoNotOptimize(listing.names.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseUnixListing)->Arg(100000)->Unit(benchmark::kMillisecond);
