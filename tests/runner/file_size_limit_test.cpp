// A file-size limit (ulimit -f, systemd's LimitFSIZE=) on the runner: a
// write past it fails like any other failed write. Each writer logs its
// error line, leaves no temporary file, and the run goes on to its end.

#include "ftp/peer_support.h"
#include "peer_env.h"
#include "runner_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace kestrun::runner_test;

// One MiB is the limit put on the runner, and the test files are three times that. So every writer
// below has to cross the limit partway, not just at its last block.
constexpr rlim_t kFileSizeLimit = 1 << 20;
constexpr qint64 kBigSize = qint64(3) << 20;

std::string NetPeer(const std::string &key) { return kestrun::peers::PeerEnvValue("net-peers.env", key); }
std::string FtpPeer(const std::string &key) { return kestrun::test::PeerValue(key); }

// True only when the file opens and the whole buffer goes in. Under the limit, a short write makes
// this false.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Seed 7 gives the same bytes on every run. fillRange fills size/4 words, which covers all of
// kBigSize (3 MiB is a multiple of 4). Random bytes barely compress, so a zip of them stays above
// the limit.
QByteArray RandomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// The maildir of a POP3 user of the peer, holding one message with a
// large attachment (owned by the server's user).
bool MailboxWithLargeAttachment(const std::string &user)
{
    // The user's home is removed first, so the mailbox holds exactly one message, number 1, for
    // POP3RETRIEVE 1.
    const std::string home = NetPeer("POP3_HOME") + "/" + user;
    QDir(QString::fromStdString(home)).removeRecursively();
    for (const char *sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
        if (!QDir().mkpath(QString::fromStdString(home + sub)))
            return false;
    QByteArray message = "From: a@example.org\nTo: b@example.org\nSubject: large\nMIME-Version: 1.0\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                         "see the attachment\n--b\nContent-Type: application/octet-stream\n"
                         "Content-Disposition: attachment; filename=\"large.bin\"\n"
                         "Content-Transfer-Encoding: base64\n\n";
    // Base64 turns 3 MiB into 4 MiB of text, cut into 76-character lines (about 55,190 of them).
    // The saved attachment decodes back to 3 MiB, past the limit.
    const QByteArray encoded = RandomBytes(kBigSize).toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        message += encoded.mid(at, 76) + "\n";
    message += "--b--\n";
    const std::string file = home + "/Maildir/new/1000000000.large.test";
    if (!WriteBytes(QString::fromStdString(file), message))
        return false;
    // The results of chown are ignored, so a run that may not change owners still counts the
    // mailbox as made.
    for (const std::string &path :
         {home, home + "/Maildir", home + "/Maildir/new", home + "/Maildir/cur", home + "/Maildir/tmp", file})
        (void)::chown(path.c_str(), 65534, 65534);
    return true;
}

// The history with its long lines cut, for a failure's message.
std::string Shown(const std::string &history)
{
    // Any line longer than 200 bytes keeps its first 200, followed by "..." and a newline. A last
    // line with no newline is copied as it is when it is short.
    std::string shown;
    size_t at = 0;
    while (at < history.size()) {
        size_t end = history.find('\n', at);
        end = end == std::string::npos ? history.size() : end + 1;
        shown += end - at > 200 ? history.substr(at, 200) + "...\n" : history.substr(at, end - at);
        at = end;
    }
    return shown;
}

// One row per command that writes into "out" while the limit holds.
struct LimitedWriter
{
    const char *name;
    std::vector<std::string> lines; // written into the folder "out"
    std::string error;              // the history's line, "File too large" behind it
    QStringList kept;               // what may stay in "out" afterwards
    std::string missingPeer;        // why the case cannot run here
};

class FileSizeLimitTest : public RunnerTest
{
protected:
    // NODIALOGS leads, and the lines use CRLF endings. The closing LOG line shows that the run
    // went on after the failed write.
    std::string Script(const std::vector<std::string> &lines)
    {
        std::string text = "NODIALOGS\r\n";
        for (const std::string &line : lines)
            text += line + "\r\n";
        return text + "LOG \"after the write\"\r\n";
    }
};

TEST_F(FileSizeLimitTest, WritesPastTheLimitFailAsErrors)
{
    // What the writers read, made while nothing is limited.
    ASSERT_TRUE(WriteBytes(Path("random.bin"), RandomBytes(kBigSize)));
    ASSERT_TRUE(WriteBytes(Path("text.txt"), QByteArray(kBigSize, 'x')));
    const std::string served = kestrun::test::UniquePeerName("limit") + ".bin";
    // A case runs only when its peer is configured and the served file could be copied into the
    // peer's root. Otherwise missingPeer names the reason and the loop skips the case.
    const bool ftp = kestrun::test::PeerMissing("FTP_PY_PORT").empty() &&
        QFile::copy(Path("random.bin"), QString::fromStdString(FtpPeer("FTP_PY_ROOT") + "/" + served));
    const bool http = kestrun::peers::PeerPortMissing("net-peers.env", "HTTP_NGINX_PORT").empty() &&
        QFile::copy(Path("random.bin"), QString::fromStdString(NetPeer("HTTP_NGINX_ROOT") + "/" + served));
    // A mailbox of its own: the every-family run empties mail16 meanwhile.
    const std::string mailUser = "mail15";
    const bool pop3 =
        kestrun::peers::PeerPortMissing("net-peers.env", "POP3_PORT").empty() && MailboxWithLargeAttachment(mailUser);
    {
        // big.zip is built before any limit is set. It comes from 3 MiB of 'x', which packs small,
        // so UNZIP reads a little archive whose entry unpacks past the limit.
        const QString zipScript =
            WriteScript("makezip.ftp", Script({"PREPAREZIP big.zip", "ADDTOZIP text.txt", "ZIP"}));
        const RunnerResult made = Run({zipScript});
        ASSERT_TRUE(made.finished && made.exitCode == 0 && QFile::exists(Path("big.zip")))
            << Shown(ReadText(Path("makezip.History.txt")));
    }

    const LimitedWriter cases[] = {
        {"get",
         {"HOST=127.0.0.1", "PORT=" + FtpPeer("FTP_PY_PORT"), "USER=" + FtpPeer("FTP_PY_USER"),
          "PASSWORD=" + FtpPeer("FTP_PY_PASS"), "CONNECT", "GET /" + served + " out/got.bin", "DISCONNECT"},
         "   ---> Error during GET: Error writing local file out/got.bin: ",
         {},
         ftp ? "" : "no FTP peer"},
        {"httpget",
         {"HTTPGET http://127.0.0.1:" + NetPeer("HTTP_NGINX_PORT") + "/" + served + " out/got.bin"},
         "   ---> Error: Error writing local file: ",
         {},
         http ? "" : "no HTTP peer"},
        {"unzip", {"PREPAREZIP big.zip", "UNZIP out"}, "   ---> Error: During UNZIP: ", {}, ""},
        {"zip",
         {"PREPAREZIP out/new.zip", "ADDTOZIP random.bin", "ZIP"},
         "   ---> Error: During ZIP: Write error: ",
         {},
         ""},
        {"savetofile",
         {"LOADFROMFILE v text.txt", "SAVETOFILE out/saved.txt v"},
         "   ---> Error: SAVETOFILE: ",
         {},
         ""},
        {"outputwrite",
         // The history is under the limit too: the long line is not echoed.
         {"LOADFROMFILE v text.txt", "SKIPCOMMANDLOG", "OUTPUTOPEN 1 out/written.txt", "OUTPUTWRITE 1 %%v%%",
          "OUTPUTCLOSE 1"},
         "   ---> Error: OUTPUTWRITE: Slot 1: ",
         {"written.txt"}, // written straight into its file, as far as the limit lets it
         ""},
        {"attachment",
         {"LET SSLCAFILE=" + NetPeer("SMTP_CA_FILE"), "POP3SERVER=127.0.0.1", "POP3PORT=" + NetPeer("POP3_PORT"),
          "POP3USERNAME=" + mailUser, "POP3PASSWORD=\"" + NetPeer("POP3_PASS") + "\"", "POP3CONNECT", "POP3RETRIEVE 1",
          "POP3CURRMESSAGE.ATTACHMENTS.SAVE 1 out/large.bin", "POP3DISCONNECT"},
         "   ---> Error: (8) Cannot save the attachment to out/large.bin: ",
         {},
         pop3 ? "" : "no POP3 peer"},
    };
    // The soft and hard limits are both 1 MiB. A write beyond them gets EFBIG, whose message is
    // "File too large", or the process gets SIGXFSZ.
    ChildSetUp = [] {
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    // Each case runs with the same limit, and a failure in one case does not stop the next.
    for (const LimitedWriter &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.missingPeer.empty()) {
            std::fprintf(stderr, "%s skipped: %s\n", c.name, c.missingPeer.c_str());
            continue;
        }
        // "out" is emptied and made again, so the kept-list comparison sees only this case's
        // files.
        QDir(Path("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("out")));
        const QString script = WriteScript(QString(c.name) + ".ftp", Script(c.lines));
        const RunnerResult r = Run({script});
        const std::string history = ReadText(Path(QString(c.name) + ".History.txt"));
        ASSERT_TRUE(r.finished);
        // This catches a run ended by SIGXFSZ or any other signal instead of carrying on.
        EXPECT_FALSE(r.crashed) << "ended by a signal";
        EXPECT_EQ(r.exitCode, 0) << Shown(history);
        // Exactly one error line, after the history's "|" separator, naming the writer's prefix
        // followed by the EFBIG text.
        EXPECT_EQ(CountOf(history, "|" + c.error + "File too large\r\n"), 1) << Shown(history);
        EXPECT_EQ(CountOf(history, "|after the write\r\n"), 1) << Shown(history);
        EXPECT_EQ(CountOf(history, ": End script " + std::string(c.name) + ".ftp ****"), 1) << Shown(history);
        // Hidden names are listed too, so a temporary file left by a writer makes this differ from
        // kept.
        EXPECT_EQ(QDir(Path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), c.kept);
    }
    // The limit is cleared, and the served copies are removed from the peers' roots only when they
    // were placed there.
    ChildSetUp = nullptr;
    if (ftp)
        QFile::remove(QString::fromStdString(FtpPeer("FTP_PY_ROOT") + "/" + served));
    if (http)
        QFile::remove(QString::fromStdString(NetPeer("HTTP_NGINX_ROOT") + "/" + served));
}

} // namespace
