/*
 * Runs ParseDirectoryListing over hand-made lines in the Unix, DOS, VMS, AS/400, MVS and
 * name-first styles. Cases are tables of ListingCase, and CheckListing compares every parsed
 * column against them. The listing keeps names, sizes, flags, dates, times, links, permissions and
 * raw lines as parallel vectors. The tests cover how a style is chosen, by hint or by a header,
 * and which lines are skipped and counted. They check that sizes that overflow or go negative
 * become "-1". SplitListingLines is tested at the end.
 */
#include "ftp/listing_parser.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kestrun;

namespace {

// Every listing is read as if on 15 June 2026, so entries that show a time
// instead of a year have a known year.
TDateTime Today() { return EncodeDate(2026, 6, 15); }

// A missing date prints as "", so an empty expected date means the parser gave no date.
std::string ParsedDateText(const std::optional<TDateTime> &value)
{
    if (!value)
        return "";
    int y = 0, m = 0, d = 0;
    DecodeDate(*value, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// Seconds are printed but milliseconds are dropped, so "10:12:00" also checks that a minute-only
// time has zero seconds.
std::string TimeText(const std::optional<TDateTime> &value)
{
    if (!value)
        return "";
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(*value, h, n, s, ms);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, n, s);
    return text;
}

// Sizes are kept as text, where "-1" means unknown. folder is "<DIR>" or "". line is the index
// into the case's lines that rawLines must echo, or -1 when no single line matches.
struct Expected
{
    std::string name;
    std::string size;
    std::string folder;
    std::string date;
    std::string time;
    std::string link;
    std::string permissions;
    int line; // index of the raw line the entry comes from
};

struct ListingCase
{
    const char *what;
    std::vector<std::string> lines;
    // hint is one of the lh values passed to the parser; style is the ls value the parser must
    // report.
    int hint;
    int style;
    std::vector<Expected> entries;
    // skipped is the expected size of skippedLines. Blank lines and "total" lines are not counted
    // there, as NothingToParse shows.
    std::size_t skipped;
};

void CheckListing(const ListingCase &c)
{
    SCOPED_TRACE(c.what);
    const TDirectoryListing listing = ParseDirectoryListing(c.lines, c.hint, Today());
    EXPECT_EQ(listing.style, c.style);
    EXPECT_EQ(listing.skippedLines.size(), c.skipped);
    const std::size_t n = listing.Count();
    // Every column must have exactly Count() items, or the parallel vectors would pair one entry's
    // name with another's size.
    for (std::size_t size :
         {listing.sizes.size(), listing.folderFlags.size(), listing.dates.size(), listing.times.size(),
          listing.linkTargets.size(), listing.permissions.size(), listing.rawLines.size()})
        EXPECT_EQ(size, n);
    // ASSERT before the loop, so a short listing stops here instead of indexing past the end of
    // c.entries.
    ASSERT_EQ(n, c.entries.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Expected &e = c.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(listing.names[i], e.name);
        EXPECT_EQ(listing.sizes[i], e.size);
        EXPECT_EQ(listing.folderFlags[i], e.folder);
        EXPECT_EQ(ParsedDateText(listing.dates[i]), e.date);
        EXPECT_EQ(TimeText(listing.times[i]), e.time);
        EXPECT_EQ(listing.linkTargets[i], e.link);
        EXPECT_EQ(listing.permissions[i], e.permissions);
        // A negative line skips the raw-line check, as for a VMS name wrapped over two lines.
        if (e.line >= 0) {
            EXPECT_EQ(listing.rawLines[i], c.lines[static_cast<std::size_t>(e.line)]);
        }
    }
}

// Short form of the folder flag the parser writes for folders.
const std::string D = "<DIR>";

} // namespace

TEST(ListingParser, UnixStyles)
{
    // Sizes are taken as given in these lines. The third case has neither owner nor group, so the
    // month sits right after the size.
    const ListingCase cases[] = {
        {"with group and year",
         {"total 12", "drwxr-xr-x   2 owner    group        4096 Mar 12  2003 folder"},
         lhDetect,
         lsUnix,
         {{"folder", "4096", D, "2003-03-12", "00:00:00", "", "drwxr-xr-x", 1}},
         0},
        {"without group",
         {"-rw-r--r--   1 owner        4096 Mar 12  2003 file.txt"},
         lhDetect,
         lsUnix,
         {{"file.txt", "4096", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 0}},
         0},
        {"without owner and group: the month right behind the link count and size",
         {"-rw-r--r--   1 4096 Mar 12  2003 bare"},
         lhDetect,
         lsUnix,
         {{"bare", "4096", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 0}},
         0},
        {"time instead of year: the latest year not in the future",
         {"-rw-r--r-- 1 o g 10 Mar 12 10:12 spring", "-rw-r--r-- 1 o g 10 Dec 24 23:59 xmas",
          "-rw-r--r-- 1 o g 10 Jun 16 08:00 tomorrow", "-rw-r--r-- 1 o g 10 Jun 17 08:00 later",
          "-rw-r--r-- 1 o g 10 Feb 29 08:00 leap"},
         lhDetect,
         lsUnix,
         {{"spring", "10", "", "2026-03-12", "10:12:00", "", "-rw-r--r--", 0},
          {"xmas", "10", "", "2025-12-24", "23:59:00", "", "-rw-r--r--", 1},
          {"tomorrow", "10", "", "2026-06-16", "08:00:00", "", "-rw-r--r--", 2},
          {"later", "10", "", "2025-06-17", "08:00:00", "", "-rw-r--r--", 3},
          {"leap", "10", "", "2024-02-29", "08:00:00", "", "-rw-r--r--", 4}},
         0},
        {"links: the arrow splits only on link lines",
         {"lrwxrwxrwx   1 o g 7 Mar 12  2003 link -> ../target dir", "-rw-r--r-- 1 o g 5 Mar 12 2003 a -> b"},
         lhDetect,
         lsUnix,
         {{"link", "7", "", "2003-03-12", "00:00:00", "../target dir", "lrwxrwxrwx", 0},
          {"a -> b", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 1}},
         0},
        {"devices, sticky and set-id bits, access lists",
         {"crw-rw-rw-   1 root     root       1,   3 Mar 12  2003 null",
          "brw-rw----   1 root     disk       8,   0 Mar 12  2003 sda", "prw-r--r--   1 root root 0 Mar 12  2003 fifo",
          "drwxrwxrwt   9 root root 4096 Mar 12  2003 tmp", "-rwS--S--T   1 root root 0 Mar 12  2003 odd",
          "-rw-r--r--+  1 root root 5 Mar 12  2003 acl"},
         lhDetect,
         lsUnix,
         {{"null", "3", "", "2003-03-12", "00:00:00", "", "crw-rw-rw-", 0},
          {"sda", "0", "", "2003-03-12", "00:00:00", "", "brw-rw----", 1},
          {"fifo", "0", "", "2003-03-12", "00:00:00", "", "prw-r--r--", 2},
          {"tmp", "4096", D, "2003-03-12", "00:00:00", "", "drwxrwxrwt", 3},
          {"odd", "0", "", "2003-03-12", "00:00:00", "", "-rwS--S--T", 4},
          {"acl", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--+", 5}},
         0},
        {"names byte for byte",
         {"-rw-r--r-- 1 o g 5 Mar 12  2003  two  blanks ", "-rw-r--r-- 1 o g 5 Mar 12 10:12 tab\there",
          "-rw-r--r-- 1 o g 5 Mar 12 2003 cr\rin name", "-rw-r--r-- 1 o g 5 Mar 12 2003 ../x",
          "-rw-r--r-- 1 o g 5 Mar 12 2003 a/b"},
         lhDetect,
         lsUnix,
         {{" two  blanks ", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 0},
          {"tab\there", "5", "", "2026-03-12", "10:12:00", "", "-rw-r--r--", 1},
          {"cr\rin name", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 2},
          {"../x", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 3},
          {"a/b", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 4}},
         0},
        {"groups named like months are no months",
         {"-rw-r--r-- 1 owner mar 12 Mar 12 2003 g1", "-rw-r--r-- 1 owner no 100 Nov  5  2003 g2",
          "-rw-r--r-- 1 owner Dec 2 Jan 3 2004 g3"},
         lhDetect,
         lsUnix,
         {{"g1", "12", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 0},
          {"g2", "100", "", "2003-11-05", "00:00:00", "", "-rw-r--r--", 1},
          {"g3", "2", "", "2004-01-03", "00:00:00", "", "-rw-r--r--", 2}},
         0},
        {"one unreadable line is skipped and counted, the rest goes on",
         {"-rw-r--r-- 1 o g 5 Feb 30 2003 impossible", "-rw-r--r-- 1 o g 5 garbage",
          "-rw-r--r-- 1 o g 5 Mar 12 2003 ok", "drwxr-xr-x 2 o g 4096 Mar 12 2003", "", "   "},
         lhDetect,
         lsUnix,
         {{"ok", "5", "", "2003-03-12", "00:00:00", "", "-rw-r--r--", 2}},
         2},
    };
    for (const ListingCase &c : cases)
        CheckListing(c);
}

TEST(ListingParser, DosStyles)
{
    const ListingCase cases[] = {
        {"12-hour clock, two-digit years, names with blanks",
         {"03-12-03  01:30PM       <DIR>          two  blanks", "03-12-03  10:12AM                 4096 file.txt",
          "12-31-69  12:30AM                    5 old", "01-01-68  12:00PM                    5 new"},
         lhDetect,
         lsDos,
         {{"two  blanks", "", D, "2003-03-12", "13:30:00", "", "", 0},
          {"file.txt", "4096", "", "2003-03-12", "10:12:00", "", "", 1},
          {"old", "5", "", "1969-12-31", "00:30:00", "", "", 2},
          {"new", "5", "", "2068-01-01", "12:00:00", "", "", 3}},
         0},
        {"24-hour clock, four-digit years",
         {"03-12-2003  13:30       <DIR>          folder", "03-12-2003  13:30                 4096 file.txt",
          "03/12/2003 00:05 <DIR> tight"},
         lhDetect,
         lsDos,
         {{"folder", "", D, "2003-03-12", "13:30:00", "", "", 0},
          {"file.txt", "4096", "", "2003-03-12", "13:30:00", "", "", 1},
          {"tight", "", D, "2003-03-12", "00:05:00", "", "", 2}},
         0},
        {"leading blanks of names survive the column padding",
         {"03-12-03  01:30PM       <DIR>           lead", "03-12-03  01:30PM                    5  lead"},
         lhDetect,
         lsDos,
         {{" lead", "", D, "2003-03-12", "13:30:00", "", "", 0},
          {" lead", "5", "", "2003-03-12", "13:30:00", "", "", 1}},
         0},
        {"day and month swapped when the first reading is impossible; impossible dates skipped",
         {"25-12-03  01:30PM                    5 christmas", "02-30-03  01:30PM                    5 never"},
         lhDetect,
         lsDos,
         {{"christmas", "5", "", "2003-12-25", "13:30:00", "", "", 0}},
         1},
    };
    for (const ListingCase &c : cases)
        CheckListing(c);
}

TEST(ListingParser, VmsByItsHeader)
{
    // The size is the first block count times 512: 1 gives 512, 5 gives 2560, 12 gives 6144 and 2
    // gives 1024. The permission text comes from the protection group in parentheses.
    const std::vector<std::string> lines = {
        "Directory DISK$USER:[ANONYMOUS]",
        "",
        "SUB.DIR;1            1/3        12-MAR-2003 10:12:33  [ANONYMOUS]  (RWE,RWE,RE,E)",
        "FILE.TXT;2           5/6        12-MAR-2003 10:12:33  [GROUP, OWNER]  (RWED,RWED,RE,)",
        "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1",
        "                    12/24      01-JAN-99 00:00:01  [GROUP,OWNER]  (RWED,RWED,R,)",
        "README.DIRECTIONS;1  2/3  12-MAR-2003 10:12:33 [G,O] (RWED,RWED,RE,)",
        "BAD.TXT;1  2/3  31-FEB-2003 10:12:33 [G,O] (RWED,RWED,RE,)",
        "",
        "Total of 5 files, 21/39 blocks.",
    };
    // The "Directory" header picks VMS even under the lhMvs hint. The BAD.TXT line (31-FEB) is
    // skipped, the only one counted. SUB.DIR loses ".DIR" and becomes a folder, while
    // README.DIRECTIONS stays a file.
    CheckListing(
        {"VMS",
         lines,
         lhMvs, // the header wins over any hint
         lsVms,
         {{"SUB;1", "512", D, "2003-03-12", "10:12:33", "", "drwxrwxr-x", 2},
          {"FILE.TXT;2", "2560", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 3},
          {"A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1", "6144", "", "1999-01-01", "00:00:01", "", "-rwxrwxr--", -1},
          {"README.DIRECTIONS;1", "1024", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 6}},
         1});
    // Parsing again with lhDetect finds the same four entries. The wrapped name's raw line is its
    // two lines joined by one blank.
    const TDirectoryListing listing = ParseDirectoryListing(lines, lhDetect, Today());
    ASSERT_EQ(listing.Count(), 4u);
    EXPECT_EQ(listing.rawLines[2], lines[4] + " " + lines[5]);
}

// Block counts whose bytes do not fit 64 bits, or that are negative, give
// an unknown size, never a negative one.
TEST(ListingParser, BlockCountsBeyondSixtyFourBitsAreUnknown)
{
    // Bytes are blocks times 512. 18014398509481983 * 512 = 9223372036854775296 still fits a
    // signed 64-bit value, while 18014398509481984 * 512 = 2^63 does not. A 20-digit count or a
    // negative count also gives "-1".
    CheckListing({"VMS overflow",
                  {"Directory DISK$USER:[ANONYMOUS]", "",
                   "HUGE.TXT;1  99999999999999999999/3  12-MAR-2003 10:12:33 [G,O] (RWED,RWED,RE,)",
                   "BIG.TXT;1  18014398509481984/3  12-MAR-2003 10:12:33 [G,O] (RWED,RWED,RE,)",
                   "MAX.TXT;1  18014398509481983/3  12-MAR-2003 10:12:33 [G,O] (RWED,RWED,RE,)",
                   "NEG.TXT;1  -4/3  12-MAR-2003 10:12:33 [G,O] (RWED,RWED,RE,)"},
                  lhDetect,
                  lsVms,
                  {{"HUGE.TXT;1", "-1", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 2},
                   {"BIG.TXT;1", "-1", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 3},
                   {"MAX.TXT;1", "9223372036854775296", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 4},
                   {"NEG.TXT;1", "-1", "", "2003-03-12", "10:12:33", "", "-rwxrwxr-x", 5}},
                  0});
    // Name-first sizes are blocks times 512 as well and overflow the same way. A count that is no
    // number at all, like "x", gives "0", not "-1". Names lose their ";1" version.
    CheckListing({"name first overflow",
                  {"A;1 owner group 12-MAR-2003 10:12 18014398509481984",
                   "B;1 owner group 12-MAR-2003 10:12 99999999999999999999", "C;1 owner group 12-MAR-2003 10:12 -3",
                   "D;1 owner group 12-MAR-2003 10:12 x"},
                  lhNameFirst,
                  lsNameFirst,
                  {{"A", "-1", "", "2003-03-12", "10:12:00", "", "", 0},
                   {"B", "-1", "", "2003-03-12", "10:12:00", "", "", 1},
                   {"C", "-1", "", "2003-03-12", "10:12:00", "", "", 2},
                   {"D", "0", "", "2003-03-12", "10:12:00", "", "", 3}},
                  0});
}

// A size printed negative, in any style, is unknown (-1), never a negative
// size a transfer would count against (the fuzzer found the AS/400 one).
TEST(ListingParser, NegativeSizesAreUnknown)
{
    // Each style must report its size as "-1" and not pass the negative number on.
    const ListingCase cases[] = {
        {"AS/400",
         {"QPGMR         -18192 03/12/03 11:12:33 *FILE      QGPL/QCLSRC"},
         lhDetect,
         lsAs400,
         {{"QGPL/QCLSRC", "-1", "", "2003-03-12", "11:12:33", "", "", 0}},
         0},
        {"DOS",
         {"03-12-2003  13:30                 -4096 file.txt"},
         lhDetect,
         lsDos,
         {{"file.txt", "-1", "", "2003-03-12", "13:30:00", "", "", 0}},
         0},
        // A Unix line is only read with a size in digits: the line is left out.
        {"Unix", {"-rw-r--r--   1 owner    group       -4096 Mar 12  2003 file.txt"}, lhDetect, lsUnix, {}, 1},
    };
    for (const ListingCase &c : cases)
        CheckListing(c);
}

TEST(ListingParser, As400)
{
    // A *MEM line with no size or date gets size 0 and 1900-01-01 01:01:00. *LIB, *FLR, *DIR and
    // *DDIR are folders. The *SOMETHING line and the 13/45/03 line give no entry, and skippedLines
    // counts one.
    CheckListing({"AS/400",
                  {"QPGMR          8192 03/12/03 10:12:33 *FILE      QGPL/QCLSRC",
                   "QSYS                                   *MEM       QGPL/QCLSRC.FILE/MBR1.MBR",
                   "QSYS         1335296 07/24/02 23:46:27 *LIB       QGPL.LIB",
                   "QSYS           24576 09/30/03 17:31:24 *FLR       QDOC/",
                   "QSYS            4096 09/30/03 17:31:24 *SOMETHING XYZ",
                   "QSYS            4096 13/45/03 17:31:24 *FILE      BAD",
                   // The IFS marks its folders with one trailing "/".
                   "PEP             36864 04/03/24 14:06:34 *DIR       dir1/",
                   "PEP             36864 04/03/24 14:06:34 *DDIR      two//",
                   "PEP              4096 04/03/24 14:06:34 *STMF      file/",
                   "PEP             36864 04/03/24 14:06:34 *DIR       /"},
                  lhDetect,
                  lsAs400,
                  {{"QGPL/QCLSRC", "8192", "", "2003-03-12", "10:12:33", "", "", 0},
                   {"QGPL/QCLSRC.FILE/MBR1.MBR", "0", "", "1900-01-01", "01:01:00", "", "", 1},
                   {"QGPL.LIB", "1335296", D, "2002-07-24", "23:46:27", "", "", 2},
                   {"QDOC", "24576", D, "2003-09-30", "17:31:24", "", "", 3},
                   {"dir1", "36864", D, "2024-04-03", "14:06:34", "", "", 6},
                   // Only one mark comes off; what is left is no plain name.
                   {"two/", "36864", D, "2024-04-03", "14:06:34", "", "", 7},
                   // A file's "/" is no folder mark.
                   {"file/", "4096", "", "2024-04-03", "14:06:34", "", "", 8},
                   {"/", "36864", D, "2024-04-03", "14:06:34", "", "", 9}},
                  1});
}

TEST(ListingParser, StylesChosenByHint)
{
    // Only the lhMvs hint picks this style. The header and the Migrated line give no entry and are
    // not counted. PO marks a folder and the size is the BlkSz column. Both 2003/03/12 and
    // 03/03/12 read as 2003-03-12, every time is 01:00:00, and "**NONE**" leaves the date empty.
    CheckListing({"MVS",
                  {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                   "WYNK01 3390   2003/03/12  1   15  FB      80  6160  PO  SRC.CNTL",
                   "WYNK02 3390   03/03/12  1    1  FB      80  3120  PS  DATA.SET",
                   "WYNK03 3390   **NONE**    1    1  FB      80  3120  PS  NEVER.READ",
                   "Migrated                                                HSM.SET"},
                  lhMvs,
                  lsMvs,
                  {{"SRC.CNTL", "6160", D, "2003-03-12", "01:00:00", "", "", 1},
                   {"DATA.SET", "3120", "", "2003-03-12", "01:00:00", "", "", 2},
                   {"NEVER.READ", "3120", "", "", "01:00:00", "", "", 3}},
                  0});
    // A lone name with a version gets size 0 and 1900-01-01. A name without ";" and a date of
    // 32-MAR give no entry, and one line is counted as skipped. NODATE;2 is kept with no date.
    CheckListing(
        {"name first",
         {"FILE.TXT;1 owner group 12-MAR-2003 10:12 5", "LONELY;1", "NOVERSION owner group 12-MAR-2003 10:12 5",
          "NODATE;2 owner", "BADDATE;1 owner group 32-MAR-2003 10:12 5"},
         lhNameFirst,
         lsNameFirst,
         {{"FILE.TXT", "2560", "", "2003-03-12", "10:12:00", "", "", 0},
          {"LONELY", "0", "", "1900-01-01", "01:00:00", "", "", 1},
          {"NODATE", "0", "", "", "01:00:00", "", "", 3}},
         1});
}

TEST(ListingParser, NothingToParse)
{
    // Empty input, blank lines and "total" lines give lsNone and count as neither entries nor
    // skipped lines.
    for (const std::vector<std::string> &lines :
         {std::vector<std::string>{}, {"", "  "}, {"total 0"}, {"total 12", "total 4"}}) {
        const TDirectoryListing listing = ParseDirectoryListing(lines, lhDetect, Today());
        EXPECT_EQ(listing.Count(), 0u);
        EXPECT_EQ(listing.rawLines.size(), 0u);
        EXPECT_EQ(listing.style, lsNone);
        EXPECT_TRUE(listing.skippedLines.empty());
    }
}

TEST(ListingParser, SplitListingLinesKeepsCarriageReturnsInsideLines)
{
    // Only CRLF or LF ends a line; a lone CR stays inside it. A final newline adds no empty line,
    // but an empty line between two LFs is kept, and empty input gives no lines.
    EXPECT_EQ(SplitListingLines("a\r\nb\rc\r\nd"), (std::vector<std::string>{"a", "b\rc", "d"}));
    EXPECT_EQ(SplitListingLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitListingLines("").empty());
}
