#include "common/rc4.h"

#include "textbook_rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

using kestrun::testing::TextbookKeystream;

namespace {

std::vector<uint8_t> FromHex(const std::string &hex)
{
    const std::string bytes = HexToStr(hex);
    return {bytes.begin(), bytes.end()};
}

} // namespace

// The key families of the published keystream tables: bytes 1, 2, 3, ... and
// the suffixes of one 32-byte key, each at the listed lengths and offsets.
TEST(RC4, KeystreamTablesAtEveryListedOffset)
{
    const std::string second = "1ADA31D5CF688221C109163908EBE51DEBB46227C6CC8B37641910833222772A";
    std::vector<std::vector<uint8_t>> keys;
    for (size_t bits : {40, 56, 64, 80, 128, 192, 256}) {
        std::vector<uint8_t> counting;
        for (size_t i = 1; i <= bits / 8; ++i)
            counting.push_back(static_cast<uint8_t>(i));
        keys.push_back(counting);
        keys.push_back(FromHex(second.substr(second.size() - bits / 4)));
    }
    const size_t offsets[] = {0,    16,   240,  256,  496,  512,  752,  768,  1008,
                              1024, 1520, 1536, 2032, 2048, 3056, 3072, 4080, 4096};
    for (const auto &key : keys) {
        const std::vector<uint8_t> expected = TextbookKeystream(key, 4112);
        TRC4Context context;
        RC4Init(context, std::string_view(reinterpret_cast<const char *>(key.data()), key.size()));
        std::vector<uint8_t> zeros(4112), stream(4112);
        RC4Crypt(context, zeros.data(), stream.data(), zeros.size());
        for (size_t offset : offsets)
            EXPECT_TRUE(std::equal(stream.begin() + offset, stream.begin() + offset + 16, expected.begin() + offset))
                << key.size() * 8 << "-bit key " << StrToHex(std::string(key.begin(), key.end())) << " at " << offset;
    }
    // The first line of the table, as published.
    const std::vector<uint8_t> first = TextbookKeystream({1, 2, 3, 4, 5}, 16);
    EXPECT_EQ(StrToHex(std::string(first.begin(), first.end())), "B2396305F03DC027CCC3524A0A1118A8");
}

TEST(RC4, ResetRestartsTheKeystream)
{
    TRC4Context context;
    RC4Init(context, "Key");
    const std::string plain = "Plaintext";
    std::string once(plain.size(), '\0'), twice(plain.size(), '\0');
    auto *in = reinterpret_cast<const uint8_t *>(plain.data());
    RC4Crypt(context, in, reinterpret_cast<uint8_t *>(once.data()), plain.size());
    RC4Reset(context);
    RC4Crypt(context, in, reinterpret_cast<uint8_t *>(twice.data()), plain.size());
    EXPECT_EQ(StrToHex(once), "BBF316E8D940AF0AD3");
    EXPECT_EQ(twice, once);
    RC4Burn(context);
    EXPECT_TRUE(std::all_of(context.State.begin(), context.State.end(), [](uint8_t b) { return b == 255; }));
    EXPECT_TRUE(std::all_of(context.Saved.begin(), context.Saved.end(), [](uint8_t b) { return b == 255; }));
}

// Texts of any length are ciphered whole with one keystream.
TEST(RC4, LongTextsUseOneKeystream)
{
    const std::string text(40000, 'x');
    const std::string cipher = RC4CryptString(text, "long");
    const std::vector<uint8_t> stream = TextbookKeystream({'l', 'o', 'n', 'g'}, text.size());
    ASSERT_EQ(cipher.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(cipher[i]), static_cast<uint8_t>('x' ^ stream[i])) << i;
    EXPECT_EQ(DecryptHexToString(EncryptStringToHex(text, "long"), "long"), text);
}
