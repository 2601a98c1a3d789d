/*
 * Checks the session's pure helpers with tables of inputs and expected outputs, none of which
 * opens a connection. The tests cover reply and listing text (quoted directories, link kinds,
 * ASCII extensions, entry names, whole listings), the TProxyFtpFiles retainer, remote path
 * comparison, proxy names and error texts, literal reply codes, and transfer type and sync-line
 * splitting. Every loop streams its input after the expectation, so a failing row names itself in
 * the gtest output. ParseListing fills the same retainer that KindsAndLookups checks, and its link
 * handling follows the rules the ResolveLinkKind rows pin down.
 */
#include "ftp/session_files.h"
#include "ftp/session_listing.h"
#include "ftp/session_paths.h"
#include "ftp/session_replies.h"
#include "ftp/session_transfer.h"
#include "ftp/session_types.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrun;

// The rows expect the text between the first two quotes, with trailing slashes stripped down to a
// single "/". An empty quoted name also counts as "/". A reply with no closing quote, no quote at
// all or no text gives "". The last row shows that only the first quoted pair is read.
TEST(SessionListing, ExtractQuotedDir)
{
    const std::pair<const char *, const char *> cases[] = {
        {"257 \"/pub/sub\" is the current directory", "/pub/sub"},
        {"257 \"/pub/sub///\" created", "/pub/sub"},
        {"257 \"/\" is current", "/"},
        {"257 \"///\"", "/"},
        {"257 \"\"", "/"},
        {"257 \"/open quote", ""},
        {"257 /pub without quotes", ""},
        {"", ""},
        {"257 \"/a b\" and \"/c\"", "/a b"},
    };
    for (const auto &[reply, dir] : cases)
        EXPECT_EQ(ExtractQuotedDir(reply), dir) << reply;
}

// A link whose name ends in a whole extension from these rows (txt, tmp, html, c, in any case) is
// taken as a file and gets an empty kind. Any other link name, including one with no dot, resolves
// to "<DIR>". Rows that are not links keep the flag they came with, so a directory keeps "<DIR>"
// even when it is named folder.txt.
TEST(SessionListing, ResolveLinkKindComparesWholeExtensions)
{
    const char *link = "lrwxrwxrwx";
    struct Case
    {
        const char *flag, *permissions, *name, *kind;
    } cases[] = {
        {"", link, "notes.txt", ""},     {"", link, "NOTES.TXT", ""},
        {"", link, "archive.tmp", ""},   {"", link, "page.html", ""},
        {"", link, "code.c", ""},        {"", link, "header.h", "<DIR>"}, // ".h" is not ".html"
        {"", link, "page.ht", "<DIR>"},                                   // nor ".ht"
        {"", link, "old.cs", "<DIR>"},                                    // ".cs" is not ".c"
        {"", link, "noext", "<DIR>"},    {"", "Lrwxrwxrwx", "bin", "<DIR>"},
        {"", "-rw-r--r--", "plain", ""}, {"<DIR>", "drwxr-xr-x", "folder.txt", "<DIR>"},
        {"", "", "nothing", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveLinkKind(c.flag, c.permissions, c.name), c.kind) << c.permissions << " " << c.name;
}

// The list is split on semicolons, blanks around entries are dropped, and matching ignores case.
// Only the extension of the last path component counts, so "dir.txt/name" is not ASCII while
// "dir.x/a.html" is. A bare trailing dot matches nothing. An empty list, or one holding only
// separators, matches no name.
TEST(SessionListing, AsciiFilesCompareWholeExtensions)
{
    const char *standard = ".TXT;.HTML;.PHP;.C;.PAS";
    struct Case
    {
        const char *list, *name;
        bool ascii;
    } cases[] = {
        {standard, "a.c", true},         {standard, "a.TXT", true}, {standard, "dir.x/a.html", true},
        {standard, "a.h", false},        {standard, "a.cs", false}, {standard, "a.ht", false},
        {standard, "noext", false},      {standard, "a.", false},   {standard, "dir.txt/name", false},
        {".txt; .log ;", "b.LOG", true}, {"", "a.txt", false},      {";;", "a.txt", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsAsciiExtension(c.list, c.name), c.ascii) << c.list << " " << c.name;
}

// Empty, "." and ".." are refused, and so is any name holding a slash, backslash, CR, LF or NUL;
// dots elsewhere and blanks are allowed. The NUL row passes an explicit length of 3 because the
// literal would otherwise end at the NUL.
TEST(SessionListing, SingleEntryNames)
{
    const std::pair<std::string, bool> cases[] = {
        {"name.txt", true}, {"with blank", true}, {".hidden", true}, {"...", true},
        {"", false},        {".", false},         {"..", false},     {"a/b", false},
        {"a\\b", false},    {"a\rb", false},      {"a\nb", false},   {std::string("a\0b", 3), false},
    };
    for (const auto &[name, ok] : cases)
        EXPECT_EQ(IsSingleEntryName(name), ok) << name;
}

// ParseListing replaces what the retainer held. It skips the "total" line and the "." and ".."
// entries, and it stores each raw line without its CRLF. Names that fail IsSingleEntryName are not
// added but returned in rejectedNames. Entries keep listing order, which is why Items(1) is
// big.bin.
TEST(SessionListing, ParseListingFillsTheRetainerInMemory)
{
    TProxyFtpFiles files;
    // This entry is added only so the test can show that parsing drops it.
    files.Add("stale", 1, 0, fkFile, "", "", "");
    const std::string listing = "total 3\r\n"
                                "drwxr-xr-x 2 o g 4096 Mar 12  2003 .\r\n"
                                "drwxr-xr-x 2 o g 4096 Mar 12  2003 ..\r\n"
                                "drwxr-xr-x 2 o g 4096 Mar 12  2003 sub\r\n"
                                "-rw-r--r-- 1 o g 5000000000 Jan 31  2024 big.bin\r\n"
                                "lrwxrwxrwx 1 o g 9 Mar 12  2003 notes.txt -> x/notes\r\n"
                                "lrwxrwxrwx 1 o g 3 Mar 12  2003 lib -> usr/lib\r\n"
                                "-rw-r--r-- 1 o g 1 Mar 12  2003 ..\\evil\r\n"
                                "-rw-r--r-- 1 o g 1 Mar 12  2003 odd\rname\r\n";
    // "/pub" becomes the Folder field of every entry added.
    const TListingResult result = ParseListing(listing, "/pub", files);

    // Four entries survive (sub, big.bin, notes.txt, lib), giving two folders (sub and the lib
    // link) and two files.
    ASSERT_EQ(files.Count(), 4u);
    EXPECT_EQ(files.FolderCount(), 2u);
    EXPECT_EQ(files.FileCount(), 2u);
    const TProxyFtpFile &big = files.Items(1);
    EXPECT_EQ(big.Name, "big.bin");
    // 5000000000 is beyond the 32-bit range, so the size must survive as a 64-bit value.
    EXPECT_EQ(big.Size, 5000000000LL);
    EXPECT_EQ(big.Folder, "/pub");
    EXPECT_EQ(big.Permissions, "-rw-r--r--");
    EXPECT_EQ(big.RawLine, "-rw-r--r-- 1 o g 5000000000 Jan 31  2024 big.bin");
    EXPECT_EQ(big.DateTime, EncodeDate(2024, 1, 31));
    // Both links resolve by their own names: notes.txt by its .txt extension, lib by having none.
    EXPECT_FALSE(files.FindByName("notes.txt")->IsFolder());
    EXPECT_TRUE(files.FindByName("lib")->IsFolder());
    EXPECT_EQ(files.FindByName("stale"), nullptr);
    EXPECT_EQ(result.rejectedNames, (std::vector<std::string>{"..\\evil", "odd\rname"}));
}

// Files(i) and Folders(i) count only within their own kind, in insertion order, and return nullptr
// past the end. Items(i) throws std::out_of_range instead. FindByName is case-sensitive. SetOwner
// rewrites the owner of items already held, and later Add calls pick it up.
TEST(SessionFiles, KindsAndLookups)
{
    // These pointers are only compared by the test, never dereferenced.
    auto *owner = reinterpret_cast<TProxyFtpClient *>(0x10);
    TProxyFtpFiles files(owner);
    files.Add("a", 1, 0, fkFile, "", "/", "");
    files.Add("D", 0, 0, fkFolder, "", "/", "");
    files.Add("b", 2, 0, fkFile, "", "/", "");
    files.Add("A", 3, 0, fkFile, "", "/", "");

    EXPECT_EQ(files.FileCount(), 3u);
    EXPECT_EQ(files.FolderCount(), 1u);
    // The files in insertion order are a, b and A, because the folder D is skipped, so index 2 is
    // A.
    EXPECT_EQ(files.Files(2)->Name, "A");
    EXPECT_EQ(files.Files(3), nullptr);
    EXPECT_EQ(files.Folders(0)->Name, "D");
    EXPECT_EQ(files.Folders(1), nullptr);
    EXPECT_EQ(files.FindByName("A")->Size, 3); // case counts
    EXPECT_EQ(files.FindByName("d"), nullptr);
    EXPECT_THROW(files.Items(4), std::out_of_range);
    EXPECT_EQ(files.Items(0).Owner, owner);

    auto *other = reinterpret_cast<TProxyFtpClient *>(0x20);
    files.SetOwner(other);
    EXPECT_EQ(files.Owner(), other);
    for (std::size_t i = 0; i < files.Count(); ++i)
        EXPECT_EQ(files.Items(i).Owner, other);
    EXPECT_EQ(files.Add("c", 0, 0, fkFile, "", "", "").Owner, other);
    files.Clear();
    EXPECT_EQ(files.Count(), 0u);
}

// An absolute path that is not the root or beneath it on a whole-folder boundary gets the root
// prefixed. "/home/user" is not under "/home/u", so it becomes "/home/u/home/user/www". A trailing
// slash on the root is ignored. Relative or empty paths, and a root of "/" or "", leave the path
// unchanged.
TEST(SessionPaths, RootedPathComparesWholeFolderNames)
{
    struct Case
    {
        const char *root, *path, *rooted;
    } cases[] = {
        {"/home/u", "/www", "/home/u/www"},
        {"/home/u", "/home/u/www", "/home/u/www"},
        {"/home/u", "/home/u", "/home/u"},
        {"/home/u/", "/home/u/www", "/home/u/www"},
        {"/home/u", "/home/user/www", "/home/u/home/user/www"},
        {"/home/u", "/home/uu", "/home/u/home/uu"},
        {"/home/u", "www", "www"},
        {"/home/u", "", ""},
        {"/", "/www", "/www"},
        {"", "/www", "/www"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RootedPath(c.root, c.path), c.rooted) << c.root << " " << c.path;
}

// Two folders match when they are equal after removing at most one trailing slash from either,
// comparing case. That is why "/pub//" differs from "/pub", and "/" differs from "".
TEST(SessionPaths, SameRemoteFolderDropsOneTrailingSlash)
{
    struct Case
    {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"/pub", "/pub/", true},   {"/pub/", "/pub", true}, {"/", "/", true},          {"/pub", "/Pub", false},
        {"/pub", "/pub//", false}, {"/", "", false},        {"/pub/x", "/pub", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SameRemoteFolder(c.a, c.b), c.same) << c.a << " " << c.b;
}

// ProxyTypeNames must hold one name per proxy type in enum order; the ptSocks4A row checks
// indexing by enumerator.
TEST(SessionTypes, NamesAndTexts)
{
    const char *names[] = {"Proxy None",
                           "Proxy Host",
                           "Proxy Host User",
                           "Proxy Open",
                           "Proxy Site",
                           "proxy User Site",
                           "Proxy User Login User",
                           "Proxy Gateway",
                           "Socks 4",
                           "Socks 4A",
                           "Socks 5"};
    ASSERT_EQ(ProxyTypeNames.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_STREQ(ProxyTypeNames[i], names[i]);
    EXPECT_EQ(ProxyTypeNames[ptSocks4A], std::string("Socks 4A"));

    // SessionErrorText joins the step's failure text and the server reply with "\rError: ".
    EXPECT_EQ(SessionErrorText(kErrPasswordRefused, "530 Login incorrect."),
              "Authenticaton failed.\rError: 530 Login incorrect.");
    EXPECT_EQ(LiteralCommandError("MFMT 20240131235959 a.txt"),
              "Unable to send literal command \"MFMT 20240131235959 a.txt\"");
    // Everything from offset 5, just past "PASS ", is replaced by "***".
    EXPECT_EQ(LiteralCommandError("PASS top-secret", 5), "Unable to send literal command \"PASS ***\"");
}

// A final 2xx or 3xx reply yields its code, and a 4xx or 5xx yields -1. Text that is not a
// finished reply line yields 0: a dash continuation, an empty string, non-digits, or a code not
// followed by a blank.
TEST(SessionReplies, LiteralReplyCode)
{
    const std::pair<const char *, int> cases[] = {
        {"213 20240131235959", 213},
        {"200 OK", 200},
        {"350 Restarting", 350},
        {"331 Password", 331},
        {"421 Timeout.", -1},
        {"550 Missing", -1},
        {"500 What?", -1},
        {"250-text no blank", 0},
        {"250-text", 0},
        {"", 0},
        {"abc def", 0},
        {"25x0 odd", 0},
    };
    for (const auto &[reply, code] : cases)
        EXPECT_EQ(LiteralReplyCode(reply), code) << reply;
}

// Only 500 and 502 count as "not supported"; 501, 504, 550 and the sentinels -1 and 0 do not.
TEST(SessionReplies, OnlyUnknownCommandsMeanNotSupported)
{
    for (int code : {500, 502})
        EXPECT_TRUE(MeansNotSupported(code)) << code;
    for (int code : {550, 501, 504, 421, 450, 530, 213, -1, 0})
        EXPECT_FALSE(MeansNotSupported(code)) << code;
}

// With ttAuto the file is sent as ASCII (false) when its whole extension is in the list, in any
// case, and as binary otherwise. ttBinary and ttASCII force the answer. ttNone gives no answer at
// all (nullopt).
TEST(SessionTransfer, TypeByTransferTypeAndExtension)
{
    const char *ascii = ".TXT;.HTML;.PHP;.C;.PAS";
    struct Case
    {
        TTransferType type;
        const char *file;
        std::optional<bool> binary;
    } cases[] = {
        {ttAuto, "/tmp/a.c", false},    {ttAuto, "/tmp/a.h", true},           {ttAuto, "/tmp/a.cs", true},
        {ttAuto, "/tmp/noext", true},   {ttAuto, "/tmp/A.Txt", false},        {ttBinary, "/tmp/a.txt", true},
        {ttASCII, "/tmp/a.bin", false}, {ttNone, "/tmp/a.txt", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransferBinary(c.type, ascii, c.file), c.binary) << c.type << " " << c.file;
}

// A line reads kind|path|stamp, where "f" marks a file and "d" a folder, and folder lines carry no
// stamp. The third row shows the file path running up to the last pipe, so "x|y" stays whole. The
// path is joined to both bases with one slash, even when a base already ends in "/".
TEST(SessionTransfer, EndsOfASyncLine)
{
    struct Case
    {
        const char *localDir, *remoteBase, *line;
        bool folder;
        const char *local, *remote;
    } cases[] = {
        {"/home/me/site", "/www", "f|css/a.css|20240101000000", false, "/home/me/site/css/a.css", "/www/css/a.css"},
        {"/home/me/site/", "/", "d|css", true, "/home/me/site/css", "/css"},
        {"/l", "/r", "f|x|y|20240101000000", false, "/l/x|y", "/r/x|y"},
    };
    for (const auto &c : cases) {
        const TSyncTransfer t = SyncTransferPaths(c.localDir, c.remoteBase, c.line);
        EXPECT_EQ(t.folder, c.folder) << c.line;
        EXPECT_EQ(t.local, c.local) << c.line;
        EXPECT_EQ(t.remote, c.remote) << c.line;
    }
}
