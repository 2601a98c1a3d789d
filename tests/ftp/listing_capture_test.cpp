// LIST replies captured from the FTP servers the test peers run, over a
// folder made for it: blanks inside, around and doubled in names, links,
// a pipe, a sticky folder, a 29 February and entries older than six months.
#include "common/files.h"
#include "ftp/listing_parser.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kestrun;

namespace {

struct Entry
{
    std::string name;
    std::string size;
    std::string folder;
    std::string when;
    std::string link;
    std::string permissions;
};

std::string WhenText(const std::optional<TDateTime> &date, const std::optional<TDateTime> &time)
{
    if (!date || !time)
        return "none";
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(*date, y, m, d);
    DecodeTime(*time, h, n, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, m, d, h, n);
    return text;
}

const std::vector<Entry> kFolderEntries = {
    {" leading blank", "2", "", "2026-12-13 22:48", "", "-rw-r--r--"},
    {"big.bin", "3145728", "", "2026-12-13 22:48", "", "-rw-r--r--"},
    {"fifo", "0", "", "2026-12-13 22:48", "", "prw-r--r--"},
    {"folder with space", "4096", "<DIR>", "2026-12-13 22:48", "", "drwxr-xr-x"},
    {"leapday", "0", "", "2024-02-29 00:00", "", "-rw-r--r--"},
    {"link with space", "15", "", "2026-12-13 22:48", "two  blanks.txt", "lrwxrwxrwx"},
    {"link-to-plain", "9", "", "2026-12-13 22:48", "plain.txt", "lrwxrwxrwx"},
    {"name with spaces", "6", "", "2026-12-13 22:48", "", "-rw-r--r--"},
    {"plain.txt", "6", "", "2003-03-12 00:00", "", "-rw-r--r--"},
    {"sub", "4096", "<DIR>", "2026-12-13 22:48", "", "drwxrwxrwt"},
    {"two  blanks.txt", "2", "", "2026-11-02 08:30", "", "-rw-r--r--"},
};

void CheckCapture(const char *file, const std::vector<Entry> &expected)
{
    SCOPED_TRACE(file);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(kestrun::test_paths::Data("/") + file, bytes));
    const std::vector<std::string> lines = SplitListingLines(bytes);
    // The capture was taken on 13 December 2026; entries showing a time lie
    // in that year.
    const TDirectoryListing listing = ParseDirectoryListing(lines, lhDetect, EncodeDate(2026, 12, 13));
    EXPECT_EQ(listing.style, lsUnix);
    EXPECT_TRUE(listing.skippedLines.empty());
    ASSERT_EQ(listing.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Entry &e = expected[i];
        EXPECT_EQ(listing.names[i], e.name);
        EXPECT_EQ(listing.sizes[i], e.size) << e.name;
        EXPECT_EQ(listing.folderFlags[i], e.folder) << e.name;
        EXPECT_EQ(WhenText(listing.dates[i], listing.times[i]), e.when) << e.name;
        EXPECT_EQ(listing.linkTargets[i], e.link) << e.name;
        EXPECT_EQ(listing.permissions[i], e.permissions) << e.name;
        EXPECT_EQ(listing.rawLines[i].find('\r'), std::string::npos) << e.name;
    }
}

} // namespace

TEST(ListingCaptures, Pyftpdlib) { CheckCapture("pyftpdlib-list.txt", kFolderEntries); }

TEST(ListingCaptures, VsftpdWithDotEntries)
{
    // "LIST -a" adds the folder itself and its parent; they are listed as
    // given, and the session decides what to make of them.
    std::vector<Entry> expected = kFolderEntries;
    expected.insert(expected.begin() + 1,
                    {{".", "4096", "<DIR>", "2026-12-13 22:48", "", "drwxr-xr-x"},
                     {"..", "4096", "<DIR>", "2026-12-13 22:48", "", "drwxr-xr-x"}});
    CheckCapture("vsftpd-list-a.txt", expected);
}
