/*
 * Checks that on Linux the Windows folder reads as empty and the system folder is /usr/bin.
 */
#include "common/system_folders.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(SystemFolders, LinuxMeanings)
{
    EXPECT_EQ(GetWindowsDir(), "");
    EXPECT_EQ(GetSystemDir(), "/usr/bin");
}
