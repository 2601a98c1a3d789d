#pragma once
// The published RC4 algorithm written out plainly, to check the project's
// cipher against.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::testing {

inline std::vector<uint8_t> TextbookKeystream(const std::vector<uint8_t> &key, size_t length)
{
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) % 256;
        std::swap(s[i], s[j]);
    }
    std::vector<uint8_t> out;
    for (int i = 0, j = 0; out.size() < length;) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out.push_back(s[(s[i] + s[j]) % 256]);
    }
    return out;
}

// A file's bytes enciphered the designed way: 16000-byte blocks, each with
// the keystream from its start.
inline std::string TextbookFileCipher(const std::string &plain, const std::string &key)
{
    const std::vector<uint8_t> stream = TextbookKeystream({key.begin(), key.end()}, 16000);
    std::string out = plain;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ stream[i % 16000]);
    return out;
}

} // namespace kestrun::testing
