// The SOCKS handshake byte by byte: what the client sends for each version
// and address form, and the text each refusal becomes.
#include "ftp/socks_client.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrun::test {
namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

SocksSettings Settings(SocksLevel level, std::string user = {}, std::string password = {})
{
    SocksSettings s;
    s.level = level;
    s.server = "127.0.0.1";
    s.userCode = std::move(user);
    s.password = std::move(password);
    return s;
}

struct Socks4Case
{
    const char *name;
    SocksLevel level;
    const char *host;
    std::string request;
};

TEST(SocksHandshake, Socks4RequestsCarryPortAddressUserAndName)
{
    const Socks4Case cases[] = {
        {"4 by address", SocksLevel::Socks4, "10.1.2.3",
         Bytes({4, 1, 0x08, 0x49, 10, 1, 2, 3}) + "bob" + std::string(1, '\0')},
        {"4A by address", SocksLevel::Socks4A, "10.1.2.3",
         Bytes({4, 1, 0x08, 0x49, 10, 1, 2, 3}) + "bob" + std::string(1, '\0')},
        {"4A by name", SocksLevel::Socks4A, "ftp.example",
         Bytes({4, 1, 0x08, 0x49, 0, 0, 0, 1}) + "bob" + std::string(1, '\0') + "ftp.example" + std::string(1, '\0')},
    };
    for (const Socks4Case &c : cases) {
        SCOPED_TRACE(c.name);
        SocksHandshake h(Settings(c.level, "bob", "never-sent"), c.host, 2121);
        EXPECT_EQ(h.Start(), c.request);
        std::string reply;
        // The reply comes one byte at a time; the banner behind it stays.
        const std::string answer = Bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "220 ready";
        for (std::size_t n = 1; n < 8; ++n)
            EXPECT_EQ(h.Feed(answer.substr(0, n), reply), 0u);
        EXPECT_EQ(h.Feed(answer, reply), 8u);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(h.Result(), SocksHandshake::Status::Done);
    }
}

TEST(SocksHandshake, Socks4NeedsAnAddressItCanSend)
{
    SocksHandshake h(Settings(SocksLevel::Socks4, "bob"), "ftp.example", 21);
    EXPECT_EQ(h.Start(), "");
    EXPECT_EQ(h.Result(), SocksHandshake::Status::Failed);
    EXPECT_EQ(h.Error(), "SOCKS4 proxy: needs an IPv4 address, not ftp.example");
}

TEST(SocksHandshake, Socks4RefusalsHaveTheirOwnTexts)
{
    const std::pair<int, const char *> cases[] = {
        {91, "SOCKS4 proxy: request rejected or failed (code 91)"},
        {92, "SOCKS4 proxy: request rejected: the proxy cannot reach the identd service of this host (code 92)"},
        {93, "SOCKS4 proxy: request rejected: identd reports a different user id (code 93)"},
        {17, "SOCKS4 proxy: unknown reply code 17"},
    };
    for (const auto &[code, text] : cases) {
        SocksHandshake h(Settings(SocksLevel::Socks4), "10.0.0.1", 21);
        h.Start();
        std::string reply;
        h.Feed(Bytes({0, code, 0, 0, 0, 0, 0, 0}), reply);
        EXPECT_EQ(h.Result(), SocksHandshake::Status::Failed);
        EXPECT_EQ(h.Error(), text);
    }
}

TEST(SocksHandshake, Socks5WithoutUserConnectsByAddress)
{
    SocksHandshake h(Settings(SocksLevel::Socks5), "127.0.0.1", 21);
    EXPECT_EQ(h.Start(), Bytes({5, 1, 0}));
    std::string reply;
    EXPECT_EQ(h.Feed(Bytes({5}), reply), 0u);
    EXPECT_EQ(h.Feed(Bytes({5, 0}), reply), 2u);
    EXPECT_EQ(reply, Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 21}));
    const std::string answer = Bytes({5, 0, 0, 1, 10, 0, 0, 9, 0x12, 0x34}) + "220";
    EXPECT_EQ(h.Feed(answer.substr(0, 9), reply), 0u);
    EXPECT_EQ(h.Feed(answer, reply), 10u);
    EXPECT_EQ(h.Result(), SocksHandshake::Status::Done);
}

TEST(SocksHandshake, Socks5WithUserSendsTheRfc1929LoginThenTheName)
{
    SocksHandshake h(Settings(SocksLevel::Socks5, "bob", "pw"), "ftp.example", 2121);
    EXPECT_EQ(h.Start(), Bytes({5, 2, 0, 2}));
    std::string reply;
    EXPECT_EQ(h.Feed(Bytes({5, 2}), reply), 2u);
    EXPECT_EQ(reply, Bytes({1, 3}) + "bob" + Bytes({2}) + "pw");
    EXPECT_EQ(h.Feed(Bytes({1, 0}), reply), 2u);
    EXPECT_EQ(reply, Bytes({5, 1, 0, 3, 11}) + "ftp.example" + Bytes({0x08, 0x49}));
    // The proxy's bound address comes back as a name: its length decides.
    const std::string answer = Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 1});
    EXPECT_EQ(h.Feed(answer.substr(0, 10), reply), 0u);
    EXPECT_EQ(h.Feed(answer, reply), 11u);
    EXPECT_EQ(h.Result(), SocksHandshake::Status::Done);
}

TEST(SocksHandshake, Socks5ProxyWithoutAuthenticationSkipsTheLogin)
{
    SocksHandshake h(Settings(SocksLevel::Socks5, "bob", "pw"), "::1", 21);
    h.Start();
    std::string reply;
    EXPECT_EQ(h.Feed(Bytes({5, 0}), reply), 2u);
    EXPECT_EQ(reply, Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 21}));
}

struct Socks5Failure
{
    std::string afterHello; // the proxy's bytes, method choice first
    const char *text;
};

TEST(SocksHandshake, Socks5RefusalsHaveTheirOwnTexts)
{
    const std::string chose = Bytes({5, 0});
    const Socks5Failure cases[] = {
        {Bytes({5, 0xFF}), "SOCKS5 proxy: no acceptable authentication method"},
        {Bytes({5, 2}) + Bytes({1, 1}), "SOCKS5 proxy: user name or password refused"},
        {Bytes({5, 1}), "SOCKS5 proxy: the proxy chose an authentication method that was not offered (1)"},
        {Bytes({4, 0}), "SOCKS5 proxy: the reply is not a SOCKS5 reply (version byte 4)"},
        {chose + Bytes({5, 1}), "SOCKS5 proxy: general SOCKS server failure (code 1)"},
        {chose + Bytes({5, 2}), "SOCKS5 proxy: connection not allowed by the proxy's rules (code 2)"},
        {chose + Bytes({5, 3}), "SOCKS5 proxy: network unreachable (code 3)"},
        {chose + Bytes({5, 4}), "SOCKS5 proxy: host unreachable (code 4)"},
        {chose + Bytes({5, 5}), "SOCKS5 proxy: connection refused by the destination host (code 5)"},
        {chose + Bytes({5, 6}), "SOCKS5 proxy: TTL expired (code 6)"},
        {chose + Bytes({5, 7}), "SOCKS5 proxy: command not supported (code 7)"},
        {chose + Bytes({5, 8}), "SOCKS5 proxy: address type not supported (code 8)"},
        {chose + Bytes({5, 9}), "SOCKS5 proxy: unknown reply code 9"},
        {chose + Bytes({5, 0, 0, 7, 0}), "SOCKS5 proxy: the reply has an unknown address type 7"},
    };
    for (const Socks5Failure &c : cases) {
        SCOPED_TRACE(c.text);
        SocksHandshake h(Settings(SocksLevel::Socks5, "bob", "secret-pw"), "10.0.0.1", 21);
        h.Start();
        std::string reply;
        std::string rest = c.afterHello;
        while (!rest.empty() && h.Result() == SocksHandshake::Status::Sending) {
            const std::size_t used = h.Feed(rest, reply);
            if (used == 0)
                break;
            rest.erase(0, used);
        }
        EXPECT_EQ(h.Result(), SocksHandshake::Status::Failed);
        EXPECT_EQ(h.Error(), c.text);
        EXPECT_EQ(h.Error().find("secret-pw"), std::string::npos);
    }
}

TEST(SocksHandshake, OverlongFieldsAreRefusedBeforeSending)
{
    SocksHandshake longName(Settings(SocksLevel::Socks5), std::string(256, 'a'), 21);
    longName.Start();
    std::string reply;
    longName.Feed(Bytes({5, 0}), reply);
    EXPECT_EQ(longName.Error(), "SOCKS5 proxy: a host name must have 1 to 255 characters");
    EXPECT_TRUE(reply.empty());

    SocksHandshake longPassword(Settings(SocksLevel::Socks5, "bob", std::string(256, 'p')), "10.0.0.1", 21);
    longPassword.Start();
    longPassword.Feed(Bytes({5, 2}), reply);
    EXPECT_EQ(longPassword.Error(), "SOCKS5 proxy: user name and password must have at most 255 characters each");

    SocksHandshake nul(Settings(SocksLevel::Socks4A, std::string("a\0b", 3)), "ftp.example", 21);
    EXPECT_EQ(nul.Start(), "");
    EXPECT_EQ(nul.Error(), "SOCKS4A proxy: a NUL byte in the user id or host name");
}

} // namespace
} // namespace kestrun::test
