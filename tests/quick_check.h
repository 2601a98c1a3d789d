#pragma once
// Runs a check in a child process that an alarm ends after a few seconds and
// whose files may grow to 64 MiB at most, so an open that waits for a pipe's
// writer fails the test instead of hanging it, and a copy of a device without
// end fails it instead of filling the disk.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kestrun::testing {

// The child's part: ends the process with 0 when `check` reports nothing.
[[noreturn]] inline void RunQuickCheck(const std::function<std::string()> &check)
{
    ::alarm(3);
    const rlimit fileSize{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    const std::string report = check();
    std::fputs(report.c_str(), stderr);
    std::_Exit(report.empty() ? 0 : 1);
}

// `check` says what went wrong, nothing when all is well.
inline void ExpectQuickAndRight(const std::function<std::string()> &check, const std::string &name)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunQuickCheck(check), ::testing::ExitedWithCode(0), "") << name;
}

} // namespace kestrun::testing
