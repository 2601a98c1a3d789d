#pragma once
// Bytes and files of the transfer tests: patterned contents, whole files
// read back, digests, and the lines a client showed.
#include "ftp_test_support.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrun::test {

// `size` bytes of a pattern that no offset error can keep; `seed` makes
// another one.
inline QByteArray Pattern(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7 + seed) & 0xFF);
    return bytes;
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A file's SHA-256 read in 1 MiB blocks (OpenSSL's digest: fast enough for
// files of several gigabytes); empty when the file cannot be read.
inline QByteArray FileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    for (qint64 n; (n = f.read(block.data(), static_cast<qint64>(block.size()))) > 0;)
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &length);
    digest.resize(static_cast<qsizetype>(length));
    return digest;
}

// Every line the client showed, one per line.
inline std::string Shown(const ClientRecorder &rec)
{
    std::string all;
    for (const std::string &line : rec.display)
        all += line + "\n";
    return all;
}

} // namespace kestrun::test
