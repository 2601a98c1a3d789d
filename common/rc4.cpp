#include "common/rc4.h"

#include "common/text.h"

#include <algorithm>

namespace kestrun {

void RC4Init(TRC4Context &context, std::string_view key)
{
    if (key.empty() || key.size() > 256)
        throw ERC4Error("RC4: Invalid key length");
    auto &s = context.State;
    for (int i = 0; i < 256; ++i)
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(s[i], s[j]);
    }
    context.Saved = s;
}

void RC4Crypt(TRC4Context &context, const uint8_t *input, uint8_t *output, std::size_t length)
{
    auto &s = context.State;
    uint8_t i = 0, j = 0;
    for (std::size_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        output[n] = input[n] ^ s[static_cast<uint8_t>(s[i] + s[j])];
    }
}

void RC4Reset(TRC4Context &context) { context.State = context.Saved; }

void RC4Burn(TRC4Context &context)
{
    context.State.fill(255);
    context.Saved.fill(255);
}

std::string StrToHex(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string HexToStr(std::string_view hex)
{
    std::string digits;
    digits.reserve(hex.size());
    for (char c : hex)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            digits += c;
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::string out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1]));
    return out;
}

std::string RC4CryptString(std::string_view text, std::string_view key)
{
    std::string result(text);
    const size_t pieces = key.size() / 256 + 1;
    for (size_t p = 0; p < pieces; ++p) {
        std::string piece = Trim(key.substr(std::min(key.size(), p * 256), 256));
        if (piece.empty())
            break;
        TRC4Context context;
        RC4Init(context, piece);
        // Each byte is read before its place is written, so the text is
        // ciphered where it lies.
        auto *bytes = reinterpret_cast<uint8_t *>(result.data());
        RC4Crypt(context, bytes, bytes, result.size());
        RC4Burn(context);
    }
    return result;
}

std::string EncryptStringHex(std::string_view text, std::string_view key)
{
    if (text.empty() || key.empty())
        return {};
    return StrToHex(RC4CryptString(text, key));
}

std::string DecryptStringHex(std::string_view hex, std::string_view key)
{
    if (hex.empty() || key.empty())
        return {};
    return RC4CryptString(HexToStr(hex), key);
}

std::string EncryptStringToHex(std::string_view text, std::string_view key)
{
    return StrToHex(RC4CryptString(text, key));
}

std::string DecryptHexToString(std::string_view hex, std::string_view key)
{
    return RC4CryptString(HexToStr(hex), key);
}

} // namespace kestrun
