#include "common/rc4.h"

#include "common/file_ops.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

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

namespace {

std::string Reason(const std::string &path) { return "\"" + path + "\": " + std::strerror(errno); }

// A descriptor closed when it goes out of scope.
class TFd
{
public:
    explicit TFd(int fd)
        : fd_(fd)
    { }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    ~TFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A temporary file removed again unless it was renamed onto its target.
class TTempTarget
{
public:
    explicit TTempTarget(const std::string &target)
    {
        fd_ = CreateTempFile(ExtractFileDir(target), ".kestrun-", "", path_);
        if (fd_ < 0)
            throw ERC4Error("Could not create a file in the folder of " + Reason(target));
    }
    TTempTarget(const TTempTarget &) = delete;
    TTempTarget &operator=(const TTempTarget &) = delete;
    ~TTempTarget()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    void Commit(const std::string &target, mode_t mode)
    {
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0)
            throw ERC4Error(Reason(target));
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            throw ERC4Error(Reason(target));
        if (rename(path_.c_str(), target.c_str()) != 0)
            throw ERC4Error(Reason(target));
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Reads up to `size` bytes, fewer only at the end of the file, so that every
// block but the last is whole whatever the file system hands out at once.
std::size_t ReadBlock(int fd, uint8_t *buffer, std::size_t size, const std::string &source)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ERC4Error(Reason(source));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void WriteBlock(int fd, const uint8_t *buffer, std::size_t size, const std::string &target)
{
    while (size > 0) {
        const ssize_t n = write(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ERC4Error(Reason(target));
        buffer += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A target named through a link is the file the link points to.
std::string ResolvedTarget(const std::string &target)
{
    struct stat info
    { };
    char resolved[PATH_MAX];
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && realpath(target.c_str(), resolved))
        return resolved;
    return target;
}

// An existing target keeps its permissions; a new one gets those of a newly
// created file.
mode_t TargetMode(const std::string &target)
{
    struct stat existing
    { };
    if (stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Cipher blocks read and written at a time, and between two asks of the stop
// test: large enough that asking costs nothing measurable.
constexpr std::size_t kBlocksPerRead = 16;

// Enciphers the file block by block with `key`, which RC4Init has accepted.
bool CryptFileWithKey(const std::string &source, const std::string &targetName, const std::string &key,
                      const std::function<bool()> &stop)
{
    TRC4Context probe;
    RC4Init(probe, key); // an invalid key is refused before any file is opened
    RC4Burn(probe);

    // A target holding a NUL byte would name another file; a source holding
    // one fails to open below.
    if (HoldsNul(targetName))
        throw ERC4Error("\"" + targetName + "\": " + std::strerror(EINVAL));
    std::string reason;
    TFd in(OpenRegularFile(source, O_RDONLY, reason));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return false;
        throw ERC4Error("\"" + source + "\": " + reason);
    }
    if (SameFile(source, targetName))
        throw ERC4Error("\"" + targetName + "\": the target is the source file itself");

    const std::string target = ResolvedTarget(targetName);
    TTempTarget out(target);
    std::vector<uint8_t> plain(kRC4FileBlock * kBlocksPerRead), cipher(plain.size());
    for (;;) {
        if (stop && stop())
            throw ERC4Stopped("Stopped: \"" + targetName + "\" is left as it was");
        // Whole reads but at the end, so each block starts a fresh keystream
        // where the file's format puts it.
        const std::size_t got = ReadBlock(in.get(), plain.data(), plain.size(), source);
        if (got == 0)
            break;
        for (std::size_t at = 0; at < got; at += kRC4FileBlock) {
            TRC4Context context;
            RC4Init(context, key);
            RC4Crypt(context, plain.data() + at, cipher.data() + at, std::min(kRC4FileBlock, got - at));
            RC4Reset(context);
            RC4Burn(context);
        }
        WriteBlock(out.fd(), cipher.data(), got, target);
    }
    std::fill(plain.begin(), plain.end(), 0);
    out.Commit(target, TargetMode(target));
    return true;
}

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::atomic<TRC4CryptFile> g_cryptFile{&RC4CryptFileEditor};

} // namespace

bool RC4CryptFileEditor(const std::string &source, const std::string &target, std::string_view key,
                        const std::function<bool()> &stop)
{
    // Each piece starts again from the source block, so the last non-empty
    // piece before the first empty one is the key that counts.
    std::string effective;
    const size_t pieces = key.size() / 256 + 1;
    for (size_t p = 0; p < pieces; ++p) {
        std::string piece = Trim(key.substr(std::min(key.size(), p * 256), 256));
        if (piece.empty())
            break;
        effective = std::move(piece);
    }
    return CryptFileWithKey(source, target, effective, stop);
}

bool RC4CryptFileRunner(const std::string &source, const std::string &target, std::string_view key,
                        const std::function<bool()> &stop)
{
    std::string mapped(key);
    for (char &c : mapped)
        if (!IsLetterOrDigit(c))
            c = '0';
    return CryptFileWithKey(source, target, mapped, stop);
}

bool RC4CryptFile(const std::string &source, const std::string &target, std::string_view key,
                  const std::function<bool()> &stop)
{
    return g_cryptFile.load()(source, target, key, stop);
}

void SetRC4CryptFile(TRC4CryptFile routine) { g_cryptFile.store(routine ? routine : &RC4CryptFileEditor); }

} // namespace kestrun
