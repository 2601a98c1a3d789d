// The floor under an echoed history line: one write(2) of a whole line to a
// file opened with O_APPEND, as the history log does for every line, with
// nothing else around it. Run by hand beside bench/compare.sh: what an echoed
// line costs above this is the engine's own.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void BM_AppendWrite(benchmark::State &state)
{
    char path[] = "/tmp/append_write_XXXXXX";
    const int made = ::mkstemp(path);
    if (made < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(made);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    // A history line of the loop: the margin, the echoed command, CR LF.
    std::string line = "            | LET x = x+1";
    line.resize(static_cast<size_t>(state.range(0)) - 2, ' ');
    line.append("\r\n");
    for (auto _ : state) {
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            state.SkipWithError("write failed");
    }
    ::close(fd);
    ::unlink(path);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AppendWrite)->Arg(27)->Arg(60)->Unit(benchmark::kMicrosecond);
