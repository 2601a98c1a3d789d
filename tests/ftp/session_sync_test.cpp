/*
 * Checks the sync helpers on data held in memory or in a temporary folder: relative paths, the
 * index over sync lines, the plan PlanSync makes per direction, the sort order, and the lists
 * built from a local tree and from remote listings. Expected lines take the form "d|path" for a
 * folder and "f|path|time" for a file, the time as yyyymmddhhmmss. ListingSource plays the remote
 * side: it parses stored LIST text per folder, records each folder asked for, and answers MDTM
 * lookups from a map.
 */
#include "ftp/session_listing.h"
#include "ftp/session_sync.h"
#include "ftp/session_time.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kestrun;

namespace {

TDateTime at(int y, int mo, int d, int h, int mi)
{
    return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, 0, 0));
}

void writeFile(const QString &path, TDateTime modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    // Flushes before setting the time so the byte is not written out afterwards, which would move
    // the time again.
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(ToQDateTime(modified), QFileDevice::FileModificationTime));
}

// Remote folders as LIST texts, parsed as the session parses them; MDTM
// times by full path, absent ones as a server without MDTM gives them.
class ListingSource : public TRemoteSyncSource
{
public:
    // LIST text by full folder path; a folder with no entry gets an empty text through operator[].
    std::map<std::string, std::string> listings;
    std::map<std::string, TDateTime> mdtm;
    std::vector<std::string> listed;

    std::vector<TProxyFtpFile> ListFolder(const std::string &folder) override
    {
        listed.push_back(folder);
        TProxyFtpFiles files;
        ParseListing(listings[folder], folder, files);
        std::vector<TProxyFtpFile> copy;
        for (std::size_t i = 0; i < files.Count(); ++i)
            copy.push_back(files.Items(i));
        return copy;
    }
    TDateTime RemoteFileTime(const std::string &folder, const std::string &name) override
    {
        // Keyed as folder + "/" + name, so "/pub" and "withMdtm" look up "/pub/withMdtm"; 0 for no
        // entry makes the list fall back to the listing's date, as noMdtm does.
        const auto it = mdtm.find(folder + "/" + name);
        return it == mdtm.end() ? 0 : it->second;
    }
};

} // namespace

// The base comes off only as an exact prefix, backslashes become slashes, and one leading slash
// goes: for "/data//x" the base leaves "//x" and dropping one slash gives "/x".
TEST(SessionSync, SyncRelativePath)
{
    struct Case
    {
        const char *base, *path, *relative;
    } cases[] = {
        {"/data", "/data/a/b.txt", "a/b.txt"},
        {"/data", "/data\\a\\b.txt", "a/b.txt"},
        {"/data", "/other/x", "other/x"},
        {"/Data", "/data/x", "data/x"}, // the prefix is compared exactly
        {"", "/x", "x"},
        {"/data", "/data//x", "/x"}, // only one leading "/" goes
        {"/", "/x", "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncRelativePath(c.base, c.path), c.relative) << c.base << " " << c.path;
}

TEST(SessionSync, FindSyncFileTakesTheFirstFileLineOfExactlyThatPath)
{
    // The folder line for "a" is passed over, the first of the two "a" files wins at 1, and the
    // match is case-sensitive; "x|y" finds index 4, so the path is taken up to the line's last
    // bar.
    const TSyncList list = {"d|a", "f|a|20240101000000", "f|B|20240101000000", "f|a|20230101000000",
                            "f|x|y|20240101000000"};
    const TSyncFileIndex index(list);
    const std::pair<const char *, std::ptrdiff_t> cases[] = {
        {"a", 1}, {"B", 2}, {"b", -1}, {"A", -1}, {"x|y", 4}, {"", -1}, {"a|20240101000000", -1},
    };
    for (const auto &[path, at] : cases)
        EXPECT_EQ(index.FindSyncFile(path), at) << path;
}

// The newer time wins per file, names that differ only in case are separate entries, and each
// direction keeps only its own half of the plan; identical paths reach the callback in the same
// order every time.
TEST(SessionSync, PlanKeepsTheNewerSideAndTheDirection)
{
    const std::string old = "20230101120000", now = "20240101120000";
    const TSyncList local = {"d|same",
                             "f|same/x|" + now,
                             "f|both|" + now,
                             "f|localNewer|" + now,
                             "f|remoteNewer|" + old,
                             "f|onlyLocal|" + old,
                             "d|onlyLocalDir",
                             "f|Case|" + now};
    const TSyncList remote = {"d|same",
                              "f|same/x|" + now,
                              "f|both|" + now,
                              "f|localNewer|" + old,
                              "f|remoteNewer|" + now,
                              "f|onlyRemote|" + old,
                              "d|onlyRemoteDir",
                              "f|case|" + now};
    struct Case
    {
        int direction;
        TSyncList uploads, downloads;
    } cases[] = {
        {sdBoth,
         {"d|onlyLocalDir", "f|Case|" + now, "f|localNewer|" + now, "f|onlyLocal|" + old},
         {"d|onlyRemoteDir", "f|case|" + now, "f|onlyRemote|" + old, "f|remoteNewer|" + now}},
        {sdUpload, {"d|onlyLocalDir", "f|Case|" + now, "f|localNewer|" + now, "f|onlyLocal|" + old}, {}},
        {sdDownload, {}, {"d|onlyRemoteDir", "f|case|" + now, "f|onlyRemote|" + old, "f|remoteNewer|" + now}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> identical;
        const TSyncPlan plan =
            PlanSync(local, remote, c.direction, [&](const std::string &p) { identical.push_back(p); });
        EXPECT_EQ(plan.uploads, c.uploads) << c.direction;
        EXPECT_EQ(plan.downloads, c.downloads) << c.direction;
        EXPECT_EQ(identical, (std::vector<std::string>{"same/x", "both", "same"})) << c.direction;
    }
}

TEST(SessionSync, PlanOfIdenticalSidesIsEmpty)
{
    TSyncList lines;
    // 1000 files spread over ten folders, the same on both sides, so no line may be planned either
    // way.
    for (int i = 0; i < 1000; ++i)
        lines.push_back("f|dir" + std::to_string(i % 10) + "/file" + std::to_string(i) + "|20240101120000");
    const TSyncPlan plan = PlanSync(lines, lines, sdBoth);
    EXPECT_TRUE(plan.uploads.empty());
    EXPECT_TRUE(plan.downloads.empty());
}

TEST(SessionSync, FoldersSortBeforeTheirFiles)
{
    TSyncList list = {"f|b|1", "f|a/x|1", "d|a", "d|B", "f|A|1"};
    SortSyncList(list);
    // The order matches comparing whole lines without case: in "f|a/x|1" against "f|A|1" the first
    // difference is '/' against '|', and '/' is lower.
    EXPECT_EQ(list, (TSyncList{"d|a", "d|B", "f|a/x|1", "f|A|1", "f|b|1"}));
}

TEST(SessionSync, LocalListOfANestedTree)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("sub/deeper"));
    const TDateTime t1 = at(2024, 1, 31, 23, 59), t2 = at(2003, 3, 12, 8, 5);
    writeFile(root + "/top.txt", t1);
    writeFile(root + "/Name", t1);
    writeFile(root + "/name", t2);
    writeFile(root + "/.hidden", t2);
    // Names holding "|" or "\" cannot be written as a sync path, so they come back in
    // rejectedNames instead of the list.
    writeFile(root + "/bar|name", t2);
    writeFile(root + "/back\\slash", t2);
    writeFile(root + "/sub/deeper/leaf.bin", t2);
    ASSERT_TRUE(QFile::link(root, root + "/sub/loop")); // a folder link back up is not entered

    struct Case
    {
        bool recursive;
        TSyncList lines;
    } cases[] = {
        {false,
         {"f|.hidden|20030312080500", "f|name|20030312080500", "f|Name|20240131235900", "f|top.txt|20240131235900"}},
        {true,
         {"d|sub", "d|sub/deeper", "f|.hidden|20030312080500", "f|name|20030312080500", "f|Name|20240131235900",
          "f|sub/deeper/leaf.bin|20030312080500", "f|top.txt|20240131235900"}},
    };
    for (const auto &c : cases) {
        TSyncList list;
        const std::string base = root.toStdString();
        TSyncListResult result = BuildLocalSyncList(list, base, base, c.recursive);
        // Sorted before comparing, since the order the folder is read in is not fixed.
        SortSyncList(list);
        EXPECT_EQ(list, c.lines) << c.recursive;
        std::sort(result.rejectedNames.begin(), result.rejectedNames.end());
        // Both rejected names sit at the top, so the result is the same with and without
        // recursion.
        EXPECT_EQ(result.rejectedNames, (std::vector<std::string>{"back\\slash", "bar|name"}));
    }
}

TEST(SessionSync, RemoteListFromListingsAndMdtm)
{
    ListingSource source;
    // ".", the link "loop" and "bad|name" stay out of the list; noMdtm has no MDTM time, so its
    // line takes the listing's date with time 00:00.
    source.listings["/pub"] = "drwxr-xr-x 2 o g 4096 Mar 12  2003 .\r\n"
                              "drwxr-xr-x 2 o g 4096 Mar 12  2003 sub\r\n"
                              "-rw-r--r-- 1 o g 10 Mar 12  2003 withMdtm\r\n"
                              "-rw-r--r-- 1 o g 10 Mar 12  2003 noMdtm\r\n"
                              "-rw-r--r-- 1 o g 10 Mar 12  2003 bad|name\r\n"
                              "-rw-r--r-- 1 o g 10 Mar 12  2003 ..\\up\r\n"
                              "lrwxrwxrwx 1 o g 1 Mar 12  2003 loop -> .\r\n";
    source.listings["/pub/sub"] = "-rw-r--r-- 1 o g 10 Jan 31  2024 inner\r\n";
    source.mdtm["/pub/withMdtm"] = at(2024, 1, 31, 23, 59);

    struct Case
    {
        bool recursive;
        TSyncList lines;
        std::vector<std::string> listed;
    } cases[] = {
        {false, {"f|withMdtm|20240131235900", "f|noMdtm|20030312000000"}, {"/pub"}},
        {true,
         {"d|sub", "f|sub/inner|20240131000000", "f|withMdtm|20240131235900", "f|noMdtm|20030312000000"},
         {"/pub", "/pub/sub"}},
    };
    for (const auto &c : cases) {
        source.listed.clear();
        TSyncList list;
        // No sort here: the expected lines follow listing order, with each folder's contents right
        // after its own line.
        const TSyncListResult result = BuildRemoteSyncList(list, "/pub", "/pub", c.recursive, source);
        EXPECT_EQ(list, c.lines) << c.recursive;
        // Only "/pub/sub" is descended into; neither "." nor the link is listed.
        EXPECT_EQ(source.listed, c.listed) << c.recursive;
        // "..\\up" the listing itself already left out.
        EXPECT_EQ(result.rejectedNames, (std::vector<std::string>{"bad|name"}));
    }
}

TEST(SessionSync, RemoteRootListsRelativeToTheRoot)
{
    ListingSource source;
    source.listings["/"] = "-rw-r--r-- 1 o g 10 Mar 12  2003 f\r\n";
    TSyncList list;
    // With "/" as both root and folder the path comes out as "f", with no leading slash.
    BuildRemoteSyncList(list, "/", "/", true, source);
    EXPECT_EQ(list, (TSyncList{"f|f|20030312000000"}));
}
