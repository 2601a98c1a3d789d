#pragma once
// The RC4 stream cipher (key schedule over a 256-byte state, keystream XORed
// with the data; the same operation deciphers) and the text cipher built on
// it, whose results are written as upper-case hexadecimal text.
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrun {

class ERC4Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file cipher was stopped between blocks; the target is left as it was.
class ERC4Stopped : public ERC4Error
{
public:
    using ERC4Error::ERC4Error;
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

// Files go through the cipher in blocks of this many bytes, the keystream
// starting afresh for each block: the format encrypted files have always had.
inline constexpr std::size_t kRC4FileBlock = 16000;

// One file through the cipher into `target`. False when the source does not
// exist. The key is checked before any file is opened ("RC4: Invalid key
// length"), a source that is no regular file (a pipe, a device, a link to
// one) and a target that is the source itself are refused, and the target is
// written to a temporary file in its folder and renamed over it only when
// complete; every failure throws ERC4Error with the reason. `stop` is asked
// before every 256000 bytes; once it says so (and it must then go on saying
// so) ERC4Stopped is thrown and the target left as it was.
using TRC4CryptFile = bool (*)(const std::string &source, const std::string &target, std::string_view key,
                               const std::function<bool()> &stop);
// The editor's keys: cut into 256-byte pieces, each trimmed; the last
// non-empty piece before the first empty one enciphers every block.
bool RC4CryptFileEditor(const std::string &source, const std::string &target, std::string_view key,
                        const std::function<bool()> &stop = {});
// The runner's keys: letters and digits kept, every other byte "0", the whole
// key used, nothing trimmed.
bool RC4CryptFileRunner(const std::string &source, const std::string &target, std::string_view key,
                        const std::function<bool()> &stop = {});

// The variant the program chose at start-up (the editor's by default).
bool RC4CryptFile(const std::string &source, const std::string &target, std::string_view key,
                  const std::function<bool()> &stop = {});
void SetRC4CryptFile(TRC4CryptFile routine);

} // namespace kestrun
