#include "ftp/session_replies.h"
#include "ftp/session_time.h"
#include "peer_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace kestrun;

namespace {

// Runs the test under a time zone and puts the old one back.
class ZoneGuard
{
public:
    explicit ZoneGuard(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            old_ = old, hadOld_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

TDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, 0));
}

} // namespace

TEST(SessionTime, MdtmTimesAreUtcBothWays)
{
    struct Case
    {
        const char *zone;
        TDateTime local;
        const char *utc;
    } cases[] = {
        {"Europe/Berlin", at(2024, 1, 31, 23, 59, 59), "20240131225959"},   // winter, +1
        {"Europe/Berlin", at(2024, 7, 1, 0, 30, 0), "20240630223000"},      // summer, +2, day before
        {"America/New_York", at(2024, 1, 31, 20, 0, 0), "20240201010000"},  // -5, next day
        {"America/New_York", at(2024, 12, 31, 22, 0, 5), "20250101030005"}, // next year
        {"America/New_York", at(2024, 7, 4, 12, 0, 0), "20240704160000"},   // -4
    };
    for (const auto &c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(MdtmTimeText(c.local), c.utc) << c.zone;
        EXPECT_DOUBLE_EQ(ParseMdtmReply(std::string("213 ") + c.utc), c.local) << c.zone << " " << c.utc;
    }
}

TEST(SessionTime, MdtmReplyForms)
{
    ZoneGuard zone("UTC");
    struct Case
    {
        const char *reply;
        TDateTime time;
    } cases[] = {
        {"213 20240131235959", at(2024, 1, 31, 23, 59, 59)},
        {"213   20240131235959  ", at(2024, 1, 31, 23, 59, 59)},
        {"213 \"20240131235959\"", at(2024, 1, 31, 23, 59, 59)},
        {"213 20240131235959.123", at(2024, 1, 31, 23, 59, 59)},
        {"213 202401312359", at(2024, 1, 31, 23, 59, 0)}, // missing seconds read as 0
        {"213 2024013123xx59", at(2024, 1, 31, 23, 0, 59)},
        {"213", 0},
        {"213 ", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ParseMdtmReply(c.reply), c.time) << c.reply;
    for (const char *impossible : {"213 20240231000000", "213 20241301000000", "213 20240131250000", "213 abc"})
        EXPECT_THROW(ParseMdtmReply(impossible), DateTimeError) << impossible;
}

// A transfer carries an MDTM time across in UTC: the hour the clocks go
// back (Berlin, 27 October 2024, 02:00 to 03:00 twice) keeps both of its
// times apart, which a trip through local time cannot.
TEST(SessionTime, MdtmUtcSecondsBothWays)
{
    ZoneGuard zone("Europe/Berlin");
    struct Case
    {
        const char *reply;
        std::optional<std::int64_t> secs;
    } cases[] = {
        {"213 19700101000000", 0},
        {"213 20241027003000", 1729989000}, // 02:30 summer time
        {"213 20241027013000", 1729992600}, // 02:30 winter time
        {"213 \"20240131235959\"", 1706745599},
        {"213 202401312359", 1706745540},
        {"213 ", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ParseMdtmReplyUtc(c.reply), c.secs) << c.reply;
        if (c.secs && *c.secs > 0 && std::string_view(c.reply).size() == 18) {
            EXPECT_EQ("213 " + MdtmTimeTextUtc(*c.secs), c.reply);
        }
    }
    EXPECT_THROW(ParseMdtmReplyUtc("213 20240231000000"), DateTimeError);
}

TEST(SessionTime, SyncTimeTextDropsSeconds)
{
    EXPECT_EQ(SyncTimeText(at(2024, 1, 31, 23, 59, 59)), "20240131235900");
    EXPECT_EQ(SyncTimeText(at(1999, 12, 1, 0, 0, 0)), "19991201000000");
}

// proftpd keeps MFMT and MDTM in UTC: a time set through MFMT is the file's
// time on disk, and MDTM gives it back, in either zone. MDTM with a time
// argument is taken for a file name there and refused with 550, which says
// nothing about MDTM itself.
TEST(SessionTime, MfmtAndMdtmAgainstARealServer)
{
    using namespace kestrun::test;
    REQUIRE_PEER("FTP_PROFTPD_PORT");
    const std::string name = UniquePeerName("stamp");
    const QString server = QDir(QString::fromStdString(PeerValue("FTP_PROFTPD_ROOT"))).filePath(name.c_str());
    {
        QFile f(server);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stamp");
    }
    // Only the owner may set a file's times: the server's user (that peer
    // runs only as root).
    ASSERT_EQ(chown(server.toLocal8Bit().constData(), 65534, 65534), 0);
    PeerClient pc("FTP_PROFTPD_PORT", PeerValue("FTP_PROFTPD_USER"), PeerValue("FTP_PROFTPD_PASS"));
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0) << pc.client.ErrorMessage();
    auto quote = [&](const std::string &cmd) {
        pc.client.SetLocalFileName(cmd);
        pc.Run([](TCustomFtpCli &x) { x.QuoteAsync(); });
        return LiteralReplyCode(pc.client.LastResponse());
    };
    struct Case
    {
        const char *zone;
        TDateTime local;
    } cases[] = {
        {"Europe/Berlin", at(2024, 7, 1, 0, 30, 0)},
        {"America/New_York", at(2023, 12, 31, 22, 15, 7)},
    };
    for (const auto &c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(quote("MFMT " + MdtmTimeText(c.local) + " " + name), 213) << c.zone;
        EXPECT_EQ(QFileInfo(server).lastModified().toUTC(), ToQDateTime(c.local).toUTC()) << c.zone;
        EXPECT_EQ(quote("MDTM " + name), 213) << c.zone;
        EXPECT_DOUBLE_EQ(ParseMdtmReply(pc.client.LastResponse()), c.local) << c.zone;
    }
    pc.client.SetLocalFileName("MDTM 20240101000000 " + name);
    pc.Run([](TCustomFtpCli &x) { x.QuoteAsync(); });
    EXPECT_EQ(pc.client.LastResponse().substr(0, 3), "550");
    EXPECT_FALSE(MeansNotSupported(550));
    QFile::remove(server);
}
