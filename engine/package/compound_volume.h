#pragma once
// The package container of compiled scripts: a small file of named entries,
// each stored raw or bzip2-compressed and scrambled, with a trailing index.
//
// Layout (little-endian, offsets from the start of the container):
//   0  "COMP"
//   4  index offset (int32)
//   8  entries: uncompressed size (u32), stored size (u32), CRC-32 of the
//      stored bytes before scrambling (u32), name length (u8, 1..63),
//      group (int32), flags (u8), name, payload
//   index: count (int32), then count entry offsets (int32) in name order
//
// A container may start inside a larger file (behind a program's bytes);
// `base` is where it starts, and every offset above is relative to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/package/file_io.h"

namespace kestrun {

class EPackageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint8_t kEntryRaw = 1;
inline constexpr std::uint8_t kEntryBzip2 = 2;
inline constexpr std::uint8_t kEntryScrambled = 4;
inline constexpr int kAnyGroup = 255;
inline constexpr std::size_t kMaxEntryNameLength = 63;

// One entry of the index.
struct TCompoundFile
{
    std::int64_t offset = 0; // entry offset within the container
    std::uint32_t uncompressedSize = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t crc = 0;
    std::int32_t group = 0;
    std::uint8_t flags = 0;
    std::string name;
};

class TCompoundVolume
{
public:
    // Opens the container in fileName (starting base bytes into it). A
    // writable volume whose file is missing or holds nothing behind base
    // becomes a new empty container. Failures do not throw: IsValid() is
    // false and ErrorText() says why. A read-only volume never writes.
    TCompoundVolume(const std::string &fileName, bool readOnly, std::uint64_t base = 0);
    ~TCompoundVolume();
    TCompoundVolume(const TCompoundVolume &) = delete;
    TCompoundVolume &operator=(const TCompoundVolume &) = delete;

    bool IsValid() const { return valid_; }
    const std::string &ErrorText() const { return error_; }

    // Adds or replaces (names compare ignoring case) an entry. The group
    // argument is not stored: entries take the volume's group (0). Throws
    // EPackageError on every failure; the index is unchanged then.
    void AddFile(const std::string &name, std::string_view data, int group = 0);
    void RemoveFile(const std::string &name);
    bool HasFile(const std::string &name, int group) const;
    int IndexOfFile(const std::string &name) const;
    // The entry's bytes; nullopt for an empty or absent name. Throws
    // EPackageError when the entry is damaged (header changed, CRC-32
    // mismatch, bzip2 data that does not decompress to the stated size).
    std::optional<std::string> GetFile(const std::string &name) const;

    // Writes the index (no-op when read-only). Throws EPackageError.
    void WriteIndex();
    // Empties the container: a fresh container with no entries.
    void ClearVolume();
    // Writes the index and reads the container again.
    void FlushVolume();

    int Count() const { return static_cast<int>(entries_.size()); }
    const TCompoundFile &Entry(int index) const { return entries_.at(static_cast<std::size_t>(index)); }
    const std::string &FileName() const { return fileName_; }
    std::int64_t IndexOffset() const { return indexOffset_; }
    bool Dirty() const { return dirty_; }
    bool ReadOnly() const { return readOnly_; }
    bool Compression() const { return compression_; }
    void SetCompression(bool on) { compression_ = on; }
    bool Scrambling() const { return scrambling_; }
    void SetScrambling(bool on) { scrambling_ = on; }

private:
    void Init();
    void ReadVolume(std::uint64_t containerLength);
    void CreateEmpty();
    void Fail(const std::string &detail);
    void SortEntries();
    void RequireWritable() const;

    std::string fileName_;
    std::uint64_t base_ = 0;
    bool readOnly_ = false;
    UniqueFd fd_;
    bool valid_ = false;
    std::string error_;
    std::vector<TCompoundFile> entries_; // sorted by name ignoring case
    std::int64_t indexOffset_ = 8;
    bool dirty_ = false;
    bool compression_ = true;
    bool scrambling_ = true;
    std::int32_t group_ = 0;
};

// Exposed for tests and tools: the codec of the entries.
namespace package_codec {
std::uint32_t Crc32(std::string_view bytes);
void Scramble(std::string &bytes); // its own inverse
// bzip2 with block size 9; nullopt unless the result is strictly shorter.
std::optional<std::string> CompressIfShorter(std::string_view bytes);
// Decompresses bzip2 data that must yield exactly expectedSize bytes.
std::optional<std::string> Decompress(std::string_view bytes, std::uint32_t expectedSize);
} // namespace package_codec

} // namespace kestrun
