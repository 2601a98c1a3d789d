#pragma once
// The RC4 stream cipher (key schedule over a 256-byte state, keystream XORed
// with the data; the same operation deciphers) and the text cipher built on
// it, whose results are written as upper-case hexadecimal text.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrun {

class ERC4Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The state and, behind it, its copy taken right after the key schedule.
struct TRC4Context
{
    std::array<uint8_t, 256> State{};
    std::array<uint8_t, 256> Saved{};
};

// Keys of 1 to 256 bytes; other lengths raise "RC4: Invalid key length".
void RC4Init(TRC4Context &context, std::string_view key);
// The keystream starts with both indices at 0 on every call.
void RC4Crypt(TRC4Context &context, const uint8_t *input, uint8_t *output, std::size_t length);
void RC4Reset(TRC4Context &context);
void RC4Burn(TRC4Context &context);

// Every byte as two upper-case hexadecimal digits.
std::string StrToHex(std::string_view text);
// Every character but "0"-"9" and "A"-"F" is dropped (lower-case letters
// too); each pair of digits becomes a byte; an odd last digit is dropped.
std::string HexToStr(std::string_view hex);

// The key is cut into 256-byte pieces; each piece, trimmed, ciphers the
// result of the one before, until the first empty piece. A blank key leaves
// the text unchanged.
std::string RC4CryptString(std::string_view text, std::string_view key);

// Empty when the text or the key is empty.
std::string EncryptStringHex(std::string_view text, std::string_view key);
std::string DecryptStringHex(std::string_view hex, std::string_view key);
// The same without the empty checks.
std::string EncryptStringToHex(std::string_view text, std::string_view key);
std::string DecryptHexToString(std::string_view hex, std::string_view key);

} // namespace kestrun
