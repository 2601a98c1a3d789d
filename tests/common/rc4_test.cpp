#include "common/rc4.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(RC4, PublishedVectors)
{
    struct Case
    {
        const char *key, *plain, *hex;
    } cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncryptStringHex(c.plain, c.key), c.hex) << c.key;
        EXPECT_EQ(DecryptHexToString(c.hex, c.key), c.plain) << c.key;
    }
}

TEST(RC4, HexTextAndEmptyInputs)
{
    EXPECT_EQ(StrToHex(std::string("\x00\xff\x10", 3)), "00FF10");
    EXPECT_EQ(HexToStr("41 4-2x43"), "ABC");
    EXPECT_EQ(HexToStr("414"), "A"); // an odd last digit is dropped
    EXPECT_EQ(HexToStr("6162"), "ab");
    EXPECT_EQ(HexToStr("6a6b"), "f"); // lower-case digits are dropped
    EXPECT_EQ(HexToStr("abcdef"), "");
    EXPECT_EQ(EncryptStringHex("", "k"), "");
    EXPECT_EQ(EncryptStringHex("abc", ""), "");
    EXPECT_EQ(EncryptStringToHex("abc", ""), "616263"); // no key: the text itself
    EXPECT_EQ(DecryptStringHex("", "k"), "");
    EXPECT_EQ(RC4CryptString("abc", "   "), "abc");
}

TEST(RC4, LongKeysApplyEachPieceInTurn)
{
    const std::string key = std::string(256, 'a') + std::string(44, 'b');
    const std::string once = RC4CryptString("text", std::string(256, 'a'));
    EXPECT_EQ(RC4CryptString("text", key), RC4CryptString(once, std::string(44, 'b')));
    EXPECT_EQ(RC4CryptString(RC4CryptString("round trip", "k1"), "k1"), "round trip");

    TRC4Context context;
    EXPECT_THROW(RC4Init(context, ""), ERC4Error);
    EXPECT_THROW(RC4Init(context, std::string(257, 'x')), ERC4Error);
}
