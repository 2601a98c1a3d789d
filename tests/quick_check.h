#pragma once
// Runs a check in a child process that an alarm ends after a few seconds and
// whose files may grow to 64 MiB at most, so an open that waits for a pipe's
// writer fails the test instead of hanging it, and a copy of a device without
// end fails it instead of filling the disk.
#include "file_size_limit.h"

#include <gtest/gtest.h>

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
    const TFileSizeLimit fileSize(64 << 20);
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
