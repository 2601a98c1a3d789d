// What both programs do first: under a file-size limit a write past it fails
// with EFBIG instead of ending the program, and the programs a script starts
// find SIGXFSZ as the system gives it. Each case runs in a child of its own,
// since the start changes process-wide state.

#include "services/processes/app_startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `child` in a forked process; its return value is the exit status.
int InChild(int (*child)())
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int writePastTheLimit()
{
    kestrun::PrepareProgramStart();
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    char path[] = "/tmp/kestrun-fsize-XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    const std::string bytes(4096, 'x');
    ssize_t n = ::write(fd, bytes.data(), bytes.size()); // up to the limit
    if (n == 1024)
        n = ::write(fd, bytes.data(), bytes.size());
    return n < 0 && errno == EFBIG ? 0 : 1;
}

// A started program's SIGXFSZ: ignored ones show in its SigIgn mask.
int startedProgramsDisposition()
{
    kestrun::PrepareProgramStart();
    ::execl("/bin/sh", "sh", "-c",
            "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); "
            "[ $(( 0x$mask & (1 << 24) )) -eq 0 ]",
            static_cast<char *>(nullptr));
    return 2;
}

TEST(ProgramStart, WritesPastTheFileSizeLimitFail)
{
    EXPECT_EQ(InChild(writePastTheLimit), 0) << "128 + " << SIGXFSZ << " is SIGXFSZ";
}

TEST(ProgramStart, StartedProgramsKeepTheFileSizeSignal) { EXPECT_EQ(InChild(startedProgramsDisposition), 0); }

} // namespace
