// The telnet option decoder and the line collector on byte tables, without
// sockets.

#include "services/telnet/telnet_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kestrun;

namespace {

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr int BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31;

} // namespace

TEST(TelnetDecoder, TextAndOptionTalk)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> reads; // what arrives, read by read
        std::string text;               // the data of all reads
        std::string replies;            // what the client answers
    };
    const std::string ttypeIs = B({IAC, SB, TTYPE, 0}) + "dumb" + B({IAC, SE});
    const Case cases[] = {
        {"plain text", {"abc\r\n"}, "abc\r\n", ""},
        {"IAC IAC is byte 255",
         {"a" + B({IAC, IAC}) + "b"},
         "a\xff"
         "b",
         ""},
        {"NUL after CR dropped", {std::string("a\r\0b", 4)}, "a\rb", ""},
        {"NUL after CR across reads", {"a\r", std::string("\0b", 2)}, "a\rb", ""},
        {"NUL elsewhere kept", {std::string("a\0b", 3)}, std::string("a\0b", 3), ""},
        {"IAC split across reads", {"x" + B({IAC}), B({DO, TTYPE}) + "y"}, "xy", B({IAC, WILL, TTYPE})},
        {"other commands carry no text", {"a" + B({IAC, NOP}) + "b"}, "ab", ""},
        {"text runs between every kind of stop",
         {std::string("abc\r\0def", 8) + B({IAC, IAC}) + std::string("g\0h\r\n", 5) + B({IAC, NOP}) + "i\r",
          std::string("\0", 1)},
         std::string("abc\rdef\xffg\0h\r\ni\r", 15),
         ""},
        {"terminal type on request",
         {B({IAC, DO, TTYPE}), B({IAC, SB, TTYPE, 1, IAC, SE})},
         "",
         B({IAC, WILL, TTYPE}) + ttypeIs},
        {"no terminal type before it was agreed", {B({IAC, SB, TTYPE, 1, IAC, SE})}, "", ""},
        {"the host's echo and go-ahead taken once",
         {B({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, ECHO_})},
         "",
         B({IAC, DO, ECHO_, IAC, DO, SGA})},
        {"other options refused", {B({IAC, DO, NAWS, IAC, WILL, 200})}, "", B({IAC, WONT, NAWS, IAC, DONT, 200})},
        {"a refused option is not acknowledged again on WONT", {B({IAC, WONT, 200, IAC, DONT, NAWS})}, "", ""},
        {"an accepted option switched off",
         {B({IAC, WILL, ECHO_, IAC, WONT, ECHO_})},
         "",
         B({IAC, DO, ECHO_, IAC, DONT, ECHO_})},
        {"data between option talk", {"a" + B({IAC, WILL, SGA}) + "b"}, "ab", B({IAC, DO, SGA})},
        // Past 64 KiB a subnegotiation is dropped whole, its request unanswered;
        // the text after it and the next subnegotiation are read as ever.
        {"an overlong subnegotiation dropped",
         {B({IAC, DO, TTYPE}), B({IAC, SB, TTYPE, 1}) + std::string(64 * 1024, 'x'),
          std::string(100, 'x') + B({IAC, SE}) + "after" + B({IAC, SB, TTYPE, 1, IAC, SE})},
         "after",
         B({IAC, WILL, TTYPE}) + ttypeIs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TTelnetDecoder decoder;
        std::string text, replies;
        for (const std::string &read : c.reads)
            text += decoder.Feed(read, replies);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(replies, c.replies);
    }
}

TEST(TelnetDecoder, EncodingForTheWire)
{
    TTelnetDecoder decoder;
    EXPECT_EQ(decoder.Encode("a\xff"
                             "b\r"),
              "a\xff\xff"
              "b\r\n");
    // In binary mode a CR goes alone.
    std::string replies;
    decoder.Feed(B({IAC, DO, BINARY}), replies);
    EXPECT_EQ(replies, B({IAC, WILL, BINARY}));
    EXPECT_TRUE(decoder.SendsBinary());
    EXPECT_EQ(decoder.Encode("a\xff\r"), "a\xff\xff\r");
    replies.clear();
    decoder.Feed(B({IAC, DONT, BINARY}), replies);
    EXPECT_EQ(replies, B({IAC, WONT, BINARY}));
    EXPECT_EQ(decoder.Encode("\r"), "\r\n");
}

// Every line of TELNET.DATA ends with one CR, however TCP cut the stream.
TEST(TelnetLines, OneCarriageReturnPerLine)
{
    struct Case
    {
        std::vector<std::string> reads;
        std::string collected;
    };
    const Case cases[] = {
        {{"abc"}, "abc\r"},
        {{"abc\r\ndef"}, "abc\rdef\r"},
        {{"abc\r\n"}, "abc\r"},
        {{"abc\r", "\ndef\r\n"}, "abc\rdef\r"},
        {{"abc\r", "\n"}, "abc\r"},
        {{"abc\r", "\n", "\nx"}, "abc\r\nx\r"},
        {{"abc\r", "def"}, "abc\rdef\r"},
        {{"a\nb"}, "a\nb\r"},
        {{"\r\r\n"}, "\r\r"},
    };
    for (const Case &c : cases) {
        TTelnetLines lines;
        std::string collected;
        for (const std::string &read : c.reads)
            lines.Append(collected, read);
        EXPECT_EQ(collected, c.collected) << ::testing::PrintToString(c.reads);
    }
}

// Past its bound, what was collected keeps its newest lines whole; a newest
// line longer than the bound keeps its end.
TEST(TelnetLines, TheNewestMegabyteIsKept)
{
    constexpr std::size_t kMax = TTelnetLines::kMaxCollected;
    const std::string line(99, 'x');
    struct Case
    {
        const char *name;
        std::string collected;
        std::string received;
        bool cut;
        std::string expectedTail;
        std::size_t expectedSize;
    };
    std::string lines;
    while (lines.size() < kMax)
        lines += line + "\r";
    const Case cases[] = {
        {"under the bound", "", line + "\r\n", false, line + "\r", 100},
        {"exactly the bound", std::string(kMax - 2, 'a'), "b\r\n", false, "ab\r", kMax},
        {"whole lines go", lines, "last\r\n", true, line + "\rlast\r", lines.size() - 100 + 5},
        {"one line past the bound", std::string(kMax, 'a'), "bc", true, "abc\r", kMax},
    };
    for (const Case &c : cases) {
        TTelnetLines collector;
        std::string collected = c.collected;
        EXPECT_EQ(collector.Append(collected, c.received), c.cut) << c.name;
        EXPECT_LE(collected.size(), kMax) << c.name;
        EXPECT_EQ(collected.size(), c.expectedSize) << c.name;
        EXPECT_EQ(collected.substr(collected.size() - std::min(collected.size(), c.expectedTail.size())),
                  c.expectedTail)
            << c.name;
    }
}
