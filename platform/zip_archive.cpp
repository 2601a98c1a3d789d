#include "platform/zip_archive.h"

#include "engine/package/file_io.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

namespace kestrun {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using TZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// A failure of libzip as the script sees it: the password and CRC failures
// by their own texts.
[[noreturn]] void raise(zip_error_t *error)
{
    const int code = zip_error_code_zip(error);
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
        throw EZipBadPassword();
    if (code == ZIP_ER_CRC)
        throw EZipBadCrc();
    throw EZipError(zip_error_strerror(error));
}

// Between blocks of long work: a stop raises, so the caller's clean-up runs.
void checkStopped(const TZipEvents &events)
{
    if (events.Stopped && events.Stopped())
        throw EZipStopped();
}

// libzip asks this while it writes; no exception may cross its C frames, so
// a stop is answered with non-zero and zip_close fails as cancelled.
int cancelCallback(zip_t *, void *state)
{
    const TZipEvents &events = *static_cast<const TZipEvents *>(state);
    try {
        return events.Stopped && events.Stopped() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EZipError(std::strerror(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// --- names ---------------------------------------------------------------

// The folder parts and the file name of an entry; false with the reason
// when a part is no plain name (absolute, ".", "..", "\", control bytes).
bool splitEntryName(const std::string &name, std::vector<std::string> &parts, bool &isFolder, std::string &why)
{
    parts.clear();
    if (name.empty() || name.front() == '/') {
        why = "absolute name";
        return false;
    }
    isFolder = name.back() == '/';
    std::size_t start = 0;
    const std::size_t end = isFolder ? name.size() - 1 : name.size();
    while (start <= end) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos || slash > end)
            slash = end;
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("\\\r\n\0", 4)) != std::string::npos) {
            why = "unsafe name";
            return false;
        }
        parts.push_back(part);
        start = slash + 1;
    }
    return true;
}

// --- WinZip AES ---------------------------------------------------------

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MacCtxFree
{
    void operator()(EVP_MAC_CTX *ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct MacFree
{
    void operator()(EVP_MAC *mac) const { EVP_MAC_free(mac); }
};

// AES in counter mode as WinZip uses it: a little-endian block counter from
// 1, which OpenSSL's big-endian CTR mode cannot give; blocks of the key
// stream come from ECB.
class TWinZipAes
{
public:
    TWinZipAes(const unsigned char *key, int keyLength, const unsigned char *macKey)
    {
        const EVP_CIPHER *cipher = keyLength == 16 ? EVP_aes_128_ecb()
            : keyLength == 24                      ? EVP_aes_192_ecb()
                                                   : EVP_aes_256_ecb();
        cipher_.reset(EVP_CIPHER_CTX_new());
        if (!cipher_ || EVP_EncryptInit_ex(cipher_.get(), cipher, nullptr, key, nullptr) != 1)
            throw EZipError("AES set-up failed");
        EVP_CIPHER_CTX_set_padding(cipher_.get(), 0);
        std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!mac)
            throw EZipError("HMAC not available");
        mac_.reset(EVP_MAC_CTX_new(mac.get()));
        char digest[] = "SHA1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (!mac_ || EVP_MAC_init(mac_.get(), macKey, static_cast<std::size_t>(keyLength), params) != 1)
            throw EZipError("HMAC set-up failed");
    }

    // Authenticates the cipher text, then decrypts it in place.
    void Decrypt(unsigned char *data, std::size_t size)
    {
        EVP_MAC_update(mac_.get(), data, size);
        for (std::size_t i = 0; i < size; ++i) {
            if (used_ == 16)
                NextBlock();
            data[i] ^= stream_[used_++];
        }
    }

    bool Authentic(const unsigned char *code)
    {
        unsigned char full[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        return EVP_MAC_final(mac_.get(), full, &length, sizeof full) == 1 && length >= 10 &&
            std::memcmp(full, code, 10) == 0;
    }

private:
    void NextBlock()
    {
        ++counter_;
        unsigned char block[16] = {};
        for (int i = 0; i < 8; ++i)
            block[i] = static_cast<unsigned char>(counter_ >> (8 * i));
        int length = 0;
        EVP_EncryptUpdate(cipher_.get(), stream_, &length, block, 16);
        used_ = 0;
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> mac_;
    unsigned char stream_[16] = {};
    std::size_t used_ = 16;
    std::uint64_t counter_ = 0;
};

class TInflater
{
public:
    explicit TInflater(bool deflated)
        : deflated_(deflated)
    {
        if (deflated_ && inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            throw EZipError("inflate set-up failed");
    }
    ~TInflater()
    {
        if (deflated_)
            inflateEnd(&stream_);
    }
    TInflater(const TInflater &) = delete;
    TInflater &operator=(const TInflater &) = delete;

    // Feeds input; every output chunk goes to `sink`.
    template <typename Sink>
    void Feed(const unsigned char *data, std::size_t size, Sink &&sink)
    {
        if (!deflated_) {
            sink(reinterpret_cast<const char *>(data), size);
            return;
        }
        stream_.next_in = const_cast<unsigned char *>(data);
        stream_.avail_in = static_cast<uInt>(size);
        unsigned char out[kChunk];
        while (stream_.avail_in > 0 && !ended_) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw EZipBadCrc();
            ended_ = rc == Z_STREAM_END;
            sink(reinterpret_cast<const char *>(out), sizeof out - stream_.avail_out);
            if (rc == Z_BUF_ERROR)
                break;
        }
    }
    bool Ended() const { return !deflated_ || ended_; }

private:
    bool deflated_;
    bool ended_ = false;
    z_stream stream_ = {};
};

void readRaw(zip_file_t *file, unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const zip_int64_t got = zip_fread(file, data, size);
        if (got < 0)
            raise(zip_file_get_error(file));
        if (got == 0)
            throw EZipBadCrc();
        data += got;
        size -= static_cast<std::size_t>(got);
    }
}

// An AES entry: libzip reads it raw, the rest is done here, so entries as
// 7-Zip writes them (AE-2, no CRC) are read as well.
void extractAes(zip_t *archive, zip_uint64_t index, const zip_stat_t &st, const std::string &password, int fd,
                const TZipEvents &events)
{
    if (password.empty())
        throw EZipBadPassword();
    const int keyLength = st.encryption_method == ZIP_EM_AES_128 ? 16
        : st.encryption_method == ZIP_EM_AES_192                 ? 24
                                                                 : 32;
    const std::size_t saltLength = static_cast<std::size_t>(keyLength) / 2;
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        throw EZipError("Unsupported compression method");
    if (st.comp_size < saltLength + 2 + 10)
        throw EZipBadCrc();
    TZipFileHandle file(zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED));
    if (!file)
        raise(zip_get_error(archive));

    unsigned char header[16 + 2];
    readRaw(file.get(), header, saltLength + 2);
    unsigned char keys[32 + 32 + 2];
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), header, static_cast<int>(saltLength),
                               1000, 2 * keyLength + 2, keys) != 1)
        throw EZipError("key derivation failed");
    if (std::memcmp(keys + 2 * keyLength, header + saltLength, 2) != 0)
        throw EZipBadPassword();

    TWinZipAes aes(keys, keyLength, keys + keyLength);
    TInflater inflater(st.comp_method == ZIP_CM_DEFLATE);
    std::uint64_t written = 0;
    uLong crc = crc32(0, nullptr, 0);
    auto sink = [&](const char *data, std::size_t size) {
        writeAll(fd, data, size);
        crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size);
        written += size;
    };
    std::vector<unsigned char> buffer(kChunk);
    std::uint64_t left = st.comp_size - saltLength - 2 - 10;
    while (left > 0) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        readRaw(file.get(), buffer.data(), size);
        aes.Decrypt(buffer.data(), size);
        inflater.Feed(buffer.data(), size, sink);
        left -= size;
        checkStopped(events);
    }
    unsigned char code[10];
    readRaw(file.get(), code, sizeof code);
    // AE-2 entries carry no CRC (0); the authentication code stands for it.
    if (!aes.Authentic(code) || !inflater.Ended() || written != st.size || (st.crc != 0 && crc != st.crc))
        throw EZipBadCrc();
}

// The old PKWARE cipher checks a password against one byte only: one wrong
// password in 256 passes that check and then fails on the data. For such an
// entry a damaged deflate stream or CRC means the password, as it nearly
// always does, and is reported so.
[[noreturn]] void raiseRead(zip_error_t *error, bool traditional)
{
    const int code = zip_error_code_zip(error);
    if (traditional && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA))
        throw EZipBadPassword();
    raise(error);
}

void extractPlain(zip_t *archive, zip_uint64_t index, const zip_stat_t &st, const std::string &password, int fd,
                  const TZipEvents &events)
{
    const bool traditional = !password.empty() && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method == ZIP_EM_TRAD_PKWARE;
    TZipFileHandle file(password.empty() ? zip_fopen_index(archive, index, 0)
                                         : zip_fopen_index_encrypted(archive, index, 0, password.c_str()));
    if (!file)
        raise(zip_get_error(archive));
    std::vector<char> buffer(kChunk);
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            raiseRead(zip_file_get_error(file.get()), traditional);
        if (got == 0)
            break;
        writeAll(fd, buffer.data(), static_cast<std::size_t>(got));
        checkStopped(events);
    }
}

bool isAes(const zip_stat_t &st)
{
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
         st.encryption_method == ZIP_EM_AES_256);
}

// A temporary file beside the target, never through a link.
UniqueFd createTemp(int folder, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        RAND_bytes(random, sizeof random);
        static const char digits[] = "0123456789abcdef";
        name = ".unzip-";
        for (unsigned char byte : random)
            name.append(1, digits[byte >> 4]).append(1, digits[byte & 15]);
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return UniqueFd(fd);
        if (errno != EEXIST)
            throw EZipError(std::strerror(errno));
    }
    throw EZipError("no temporary file name free");
}

// The file reaches its name whole, or the name keeps what it had.
void extractFile(zip_t *archive, zip_uint64_t index, const zip_stat_t &st, int folder, const std::string &leaf,
                 mode_t mode, const std::string &password, const TZipEvents &events)
{
    std::string tempName;
    UniqueFd fd = createTemp(folder, tempName);
    try {
        if (isAes(st))
            extractAes(archive, index, st, password, fd.get(), events);
        else
            extractPlain(archive, index, st, password, fd.get(), events);
        if (fchmod(fd.get(), mode) != 0)
            throw EZipError(std::strerror(errno));
        if (st.valid & ZIP_STAT_MTIME) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.mtime, 0}};
            futimens(fd.get(), times);
        }
        if (!fd.close())
            throw EZipError(std::strerror(errno));
        if (renameat(folder, tempName.c_str(), folder, leaf.c_str()) != 0)
            throw EZipError(leaf + ": " + std::strerror(errno));
    } catch (...) {
        unlinkat(folder, tempName.c_str(), 0);
        throw;
    }
}

} // namespace

int ZipFiles(const std::string &archivePath, const std::vector<TZipInput> &files, const std::string &password,
             const TZipEvents &events)
{
    if (files.empty())
        return 0;
    int code = 0;
    TZipHandle archive(zip_open(archivePath.c_str(), ZIP_CREATE, &code));
    if (!archive)
        throw EZipError(zipErrorText(code));
    std::unordered_set<std::string> names;
    int count = 0;
    for (const TZipInput &input : files) {
        if (!names.insert(input.Name).second)
            continue;
        zip_source_t *source = zip_source_file(archive.get(), input.Path.c_str(), 0, -1);
        if (!source)
            throw EZipError(input.Path + ": " + zip_strerror(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), input.Name.c_str(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw EZipError(input.Name + ": " + zip_strerror(archive.get()));
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 9) != 0 ||
            (!password.empty() &&
             zip_file_set_encryption(archive.get(), entry, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0))
            throw EZipError(zip_strerror(archive.get()));
        if (events.OnStart)
            events.OnStart(input.Name, input.Size);
        ++count;
    }
    zip_register_cancel_callback_with_state(archive.get(), cancelCallback, nullptr, const_cast<TZipEvents *>(&events));
    // libzip writes a temporary file beside the archive and renames it over
    // the archive only when all is written; on failure or a stop it removes
    // the temporary file and the old archive stays.
    if (zip_close(archive.get()) != 0) {
        if (zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_CANCELLED)
            throw EZipStopped();
        raise(zip_get_error(archive.get()));
    }
    archive.release();
    return count;
}

int UnzipArchive(const std::string &archivePath, const std::string &folderPath, const std::string &password,
                 const TZipEvents &events)
{
    int code = 0;
    TZipHandle archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive)
        throw EZipError(archivePath + ": " + zipErrorText(code));
    std::error_code ignored;
    std::filesystem::create_directories(folderPath, ignored);
    const UniqueFd root(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        throw EZipError(folderPath + ": " + std::strerror(errno));
    const mode_t mask = umask(0);
    umask(mask);

    int count = 0;
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    std::vector<std::string> parts;
    for (zip_int64_t i = 0; i < entries; ++i) {
        checkStopped(events);
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0)
            raise(zip_get_error(archive.get()));
        const std::string name = st.name;
        auto skip = [&](const std::string &why) {
            if (events.OnSkipped)
                events.OnSkipped(name, why);
        };
        bool isFolder = false;
        std::string why;
        if (!splitEntryName(name, parts, isFolder, why)) {
            skip(why);
            continue;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes);
        const bool unixMode = system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0;
        const mode_t stored = static_cast<mode_t>(attributes >> 16);
        if (unixMode && S_ISLNK(stored)) {
            skip("link entry");
            continue;
        }
        // Each folder on the way is entered without following a link, so a
        // link planted in the target leads nowhere.
        UniqueFd folder(dup(root.get()));
        const std::size_t folders = isFolder ? parts.size() : parts.size() - 1;
        bool reached = true;
        for (std::size_t p = 0; p < folders && reached; ++p) {
            mkdirat(folder.get(), parts[p].c_str(), 0777);
            const int next = openat(folder.get(), parts[p].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                skip(errno == ELOOP || errno == ENOTDIR ? "a folder on its way is a link or a file"
                                                        : std::string(std::strerror(errno)));
                reached = false;
                break;
            }
            folder = UniqueFd(next);
        }
        if (!reached || isFolder)
            continue;
        if (events.OnStart)
            events.OnStart(name, static_cast<std::int64_t>(st.size));
        const mode_t mode = (unixMode ? stored & 0777 : 0666) & ~mask;
        extractFile(archive.get(), index, st, folder.get(), parts.back(), mode, password, events);
        ++count;
    }
    return count;
}

} // namespace kestrun
