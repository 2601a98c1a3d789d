// Telnet hosts that misbehave: a handshake that takes its time or never
// comes (a listener whose accept queue is full drops the SYN), and an
// option subnegotiation that never ends.

#include "hostile_peer.h"
#include "services/local_fixture.h"
#include "services/net_peers.h"
#include "services/telnet/telnet_client.h"

#include <QElapsedTimer>

#include <algorithm>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

// A listener on 127.0.0.1 whose accept queue is full: the kernel drops the
// SYN of every further connection until a queued one is accepted.
class TFullListener
{
public:
    TFullListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Queued connections until one is no longer answered.
        for (int i = 0; i < 8; ++i) {
            auto filler = std::make_unique<QTcpSocket>();
            filler->connectToHost("127.0.0.1", port_);
            if (!filler->waitForConnected(300))
                break;
            fillers_.push_back(std::move(filler));
        }
    }
    ~TFullListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Full() const { return port_ != 0 && !fillers_.empty(); }
    std::string PortText() const { return std::to_string(port_); }

    // Takes the queued connections, so the next SYN is answered.
    void AcceptQueued()
    {
        for (std::size_t i = 0; i < fillers_.size(); ++i) {
            const int taken = ::accept(fd_, nullptr, nullptr);
            if (taken >= 0)
                ::close(taken);
        }
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

} // namespace

// The connect waits up to TIMEOUT with events running: a slow handshake
// succeeds, a host that never answers fails at TIMEOUT, Cancel ends it.
TEST(TelnetHostileHost, ConnectWaitsForASlowHandshake)
{
    struct Case
    {
        const char *name;
        const char *timeout;
        int acceptAtMs; // the listener takes its queue then (-1: never)
        int cancelAtMs; // the run is cancelled then (-1: never)
        bool success;
        qint64 minMs, maxMs;
    };
    const Case cases[] = {
        {"slow handshake", "10", 300, -1, true, 300, 8000},
        {"no answer", "2", -1, -1, false, 1800, 4000},
        {"cancelled", "60", -1, 600, false, 600, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFullListener listener;
        if (!listener.Full())
            GTEST_SKIP() << "no listener with a full accept queue here";
        LocalFixture f;
        if (c.acceptAtMs >= 0)
            QTimer::singleShot(c.acceptAtMs, &f.engine, [&] { listener.AcceptQueued(); });
        if (c.cancelAtMs >= 0)
            QTimer::singleShot(c.cancelAtMs, &f.engine, [&] { f.engine.SetCancelled(true); });
        QElapsedTimer clock;
        clock.start();
        const ScriptRun run = f.Run(Crlf({"LET TIMEOUT=" + std::string(c.timeout), "LET TELNET.HOST=127.0.0.1",
                                          "LET TELNET.PORT=" + listener.PortText(), "TELNET.CONNECT"}));
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(f.engine.Success(), c.success) << run.history;
        EXPECT_GE(elapsed, c.minMs) << run.history;
        EXPECT_LE(elapsed, c.maxMs) << run.history;
        EXPECT_EQ(CountContaining(run, "   ---> Telnet 127.0.0.1 : Session started"), c.success ? 1u : 0u)
            << run.history;
        EXPECT_EQ(CountContaining(run, "   ---> Unable to connect Telnet 127.0.0.1:" + listener.PortText()),
                  c.success ? 0u : 1u)
            << run.history;
        f.Run("TELNET.DISCONNECT\r\n");
    }
}

// Floods a host sends after the connect cost bounded memory, and the text
// after them arrives: a subnegotiation far past any real one is dropped whole
// and without a word; an answer without end keeps its newest MiB in whole
// lines, and the history says once that older lines went.
TEST(TelnetHostileHost, FloodsAreBoundedAndTheTextAfterThemArrives)
{
    // A text flood passes through the whole decoder, which the sanitizers
    // slow many times over: there it is 16 times the bound, not 64 (their
    // memory budget is far above either anyway).
#ifdef KESTRUN_SANITIZED
    constexpr int kTextFloodMiB = 16;
#else
    constexpr int kTextFloodMiB = 64;
#endif
    struct Case
    {
        const char *mode;
        int mebibytes;
        bool cut; // TELNET.DATA was cut to its bound
    } cases[] = {{"telnet-sub-flood", 64, false}, {"telnet-text-flood", kTextFloodMiB, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        THostilePeer peer(c.mode, {"--sub-bytes", QString::number(c.mebibytes << 20)});
        if (!peer.WhyNot().empty())
            GTEST_SKIP() << peer.WhyNot();
        LocalFixture f;
        ResetPeakMemory();
        const std::int64_t before = ProcStatusKb(0, "VmRSS");
        const ScriptRun run =
            f.Run(Crlf({"LET TELNET.HOST=127.0.0.1", "LET TELNET.PORT=" + peer.PortText(), "TELNET.CONNECT"}));
        ASSERT_TRUE(f.engine.Success()) << run.history;
        const std::string last = "after the flood\r";
        // Read every 50 ms: reading copies the whole answer.
        QElapsedTimer sinceRead;
        const auto ended = [&] {
            if (sinceRead.isValid() && sinceRead.elapsed() < 50)
                return false;
            sinceRead.start();
            const std::string data = f.engine.GetVariable("TELNET.DATA");
            return data.size() >= last.size() && data.compare(data.size() - last.size(), last.size(), last) == 0;
        };
        EXPECT_TRUE(PumpUntil(ended, 60000))
            << ::testing::PrintToString(f.engine.GetVariable("TELNET.DATA").substr(0, 200));
        const std::string data = f.engine.GetVariable("TELNET.DATA");
        if (c.cut) {
            EXPECT_LE(data.size(), TTelnetLines::kMaxCollected);
            EXPECT_GT(data.size(), TTelnetLines::kMaxCollected - 100);
            EXPECT_EQ(data.rfind("text without end ", 0), 0u) << "not cut at a line's start";
        } else {
            EXPECT_EQ(data, last);
        }
        EXPECT_LT(ProcStatusKb(0, "VmHWM") - before, kFloodMemoryBudgetKb);
        // The flood came between runs: its line is in the engine's log.
        const auto &log = f.engine.LogList();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string &line) {
                                    return line.find("its oldest lines were dropped") != std::string::npos;
                                }),
                  c.cut ? 1 : 0)
            << run.history;
        f.Run("TELNET.DISCONNECT\r\n");
    }
}
