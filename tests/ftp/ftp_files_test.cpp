/*
 * Checks TFiles as a wrapper around an MFtpFileInfo. The constructor sets IsFile from the
 * attribute text alone, and SetFullName rewrites only the name.
 */
#include "ftp/ftp_files.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(FtpFiles, FolderOnlyWhenTheAttributesStartWithD)
{
    // Only a leading 'd' or 'D' makes a folder. An empty text and a 'd' in second place both count
    // as files.
    const std::pair<const char *, bool> cases[] = {
        {"---------", true}, {"d--------", false}, {"D--------", false}, {"", true}, {"-d-------", true},
    };
    for (const auto &[attributes, isFile] : cases) {
        MFtpFileInfo info;
        info.Attributes = attributes;
        info.IsFile = !isFile; // whatever the caller passed is replaced
        EXPECT_EQ(TFiles(info).Info().IsFile, isFile) << attributes;
    }
}

TEST(FtpFiles, SetFullNameReplacesOnlyTheName)
{
    // The braced values fill attributes, date, name, size and IsFile, the order the checks below
    // read them back in.
    TFiles file({"---------", "03/12/2003", "name.txt", "4096", true});
    file.SetFullName("/pub/sub dir/name.txt");
    EXPECT_EQ(file.Info().Name, "/pub/sub dir/name.txt");
    EXPECT_EQ(file.Info().Date, "03/12/2003");
    EXPECT_EQ(file.Info().Size, "4096");
    EXPECT_TRUE(file.Info().IsFile);
}
