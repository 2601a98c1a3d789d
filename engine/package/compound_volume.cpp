#include "engine/package/compound_volume.h"

#include "common/guard.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kestrun {

namespace {

constexpr char kMagic[4] = {'C', 'O', 'M', 'P'};
constexpr std::size_t kHeaderSize = 8;       // magic + index offset
constexpr std::size_t kEntryHeaderSize = 18; // sizes, CRC, name length, group, flags
constexpr std::int64_t kMaxContainerSize = INT32_MAX;

// Writer and reader share this mask; changing it makes every compiled
// program unreadable.
constexpr std::array<unsigned char, 3> kScrambleMask = {0x5A, 0xC3, 0x96};

std::uint32_t GetU32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::int32_t GetI32(const unsigned char *p) { return static_cast<std::int32_t>(GetU32(p)); }

void PutU32(std::string &out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
}

struct EntryHeader
{
    std::uint32_t uncompressedSize;
    std::uint32_t storedSize;
    std::uint32_t crc;
    std::uint8_t nameLength;
    std::int32_t group;
    std::uint8_t flags;
};

EntryHeader DecodeEntryHeader(const unsigned char *p)
{
    return EntryHeader{GetU32(p), GetU32(p + 4), GetU32(p + 8), p[12], GetI32(p + 13), p[17]};
}

bool FlagsAreValid(std::uint8_t flags)
{
    if ((flags & ~(kEntryRaw | kEntryBzip2 | kEntryScrambled)) != 0)
        return false;
    const bool raw = flags & kEntryRaw;
    const bool bzip2 = flags & kEntryBzip2;
    return raw != bzip2;
}

} // namespace

namespace package_codec {

std::uint32_t Crc32(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

void Scramble(std::string &bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ kScrambleMask[i % 3]);
}

std::optional<std::string> CompressIfShorter(std::string_view bytes)
{
    if (bytes.size() < 2 || bytes.size() > UINT_MAX)
        return std::nullopt;
    // An output buffer one byte short of the input makes bzip2 itself say
    // when compression does not pay (BZ_OUTBUFF_FULL).
    std::string out(bytes.size() - 1, '\0');
    unsigned int outLength = static_cast<unsigned int>(out.size());
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &outLength, const_cast<char *>(bytes.data()),
                                            static_cast<unsigned int>(bytes.size()), 9, 0, 0);
    if (rc != BZ_OK)
        return std::nullopt;
    out.resize(outLength);
    return out;
}

std::optional<std::string> Decompress(std::string_view bytes, std::uint32_t expectedSize)
{
    if (bytes.size() > UINT_MAX)
        return std::nullopt;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return std::nullopt;
    struct EndGuard
    {
        bz_stream *s;
        ~EndGuard() { BZ2_bzDecompressEnd(s); }
    } guard{&stream};

    stream.next_in = const_cast<char *>(bytes.data());
    stream.avail_in = static_cast<unsigned int>(bytes.size());
    // Grow the output as data arrives instead of trusting the stated size
    // with one large allocation; a byte beyond it lands in the spare.
    std::string out;
    std::size_t produced = 0;
    char spare = 0;
    for (;;) {
        if (produced == out.size() && out.size() < expectedSize)
            out.resize(std::min<std::size_t>(expectedSize, std::max<std::size_t>(out.size() * 2, 1 << 16)));
        const bool toSpare = produced == out.size();
        stream.next_out = toSpare ? &spare : out.data() + produced;
        stream.avail_out = toSpare ? 1u : static_cast<unsigned int>(out.size() - produced);
        const unsigned int before = stream.avail_out;
        const int rc = BZ2_bzDecompress(&stream);
        const unsigned int written = before - stream.avail_out;
        if (toSpare && written > 0)
            return std::nullopt; // more data than stated
        produced += written;
        if (rc == BZ_STREAM_END)
            break;
        if (rc != BZ_OK)
            return std::nullopt;
        if (written == 0 && stream.avail_in == 0)
            return std::nullopt; // truncated stream
    }
    if (produced != expectedSize || stream.avail_in != 0)
        return std::nullopt;
    out.resize(produced);
    return out;
}

} // namespace package_codec

TCompoundVolume::TCompoundVolume(const std::string &fileName, bool readOnly, std::uint64_t base)
    : fileName_(fileName)
    , base_(base)
    , readOnly_(readOnly)
{
    Init();
}

TCompoundVolume::~TCompoundVolume()
{
    if (dirty_ && valid_ && !readOnly_) {
        // A destructor cannot report; writers call WriteIndex themselves.
        SwallowExceptions([this] { WriteIndex(); });
    }
}

void TCompoundVolume::Init()
{
    entries_.clear();
    valid_ = false;
    error_.clear();
    dirty_ = false;
    indexOffset_ = static_cast<std::int64_t>(kHeaderSize);
    fd_.close();

    const int flags = readOnly_ ? O_RDONLY : (O_RDWR | O_CREAT);
    fd_ = UniqueFd(::open(fileName_.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd_.valid()) {
        error_ = SystemErrorText("Cannot open package", fileName_);
        return;
    }
    std::uint64_t size = 0;
    if (!FileSizeOf(fd_.get(), size)) {
        error_ = SystemErrorText("Cannot read package", fileName_);
        return;
    }
    if (size < base_) {
        error_ = "Cannot read package '" + fileName_ + "': the file ends before the package";
        return;
    }
    if (size == base_) {
        if (readOnly_)
            valid_ = true; // nothing stored: a volume without entries
        else
            CreateEmpty();
        return;
    }
    ReadVolume(size - base_);
}

void TCompoundVolume::CreateEmpty()
{
    std::string header(kMagic, sizeof kMagic);
    PutU32(header, static_cast<std::uint32_t>(kHeaderSize));
    if (::ftruncate(fd_.get(), static_cast<off_t>(base_)) != 0 || !WriteAllAt(fd_.get(), base_, header)) {
        error_ = SystemErrorText("Cannot write package", fileName_);
        return;
    }
    valid_ = true;
    dirty_ = true;
}

void TCompoundVolume::Fail(const std::string &detail)
{
    entries_.clear();
    valid_ = false;
    error_ = "damaged package: " + detail;
}

void TCompoundVolume::ReadVolume(std::uint64_t containerLength)
{
    if (containerLength < kHeaderSize + 4)
        return Fail("the file is too short");
    if (containerLength > static_cast<std::uint64_t>(kMaxContainerSize))
        return Fail("the package is larger than 2 GiB");
    const auto length = static_cast<std::int64_t>(containerLength);

    unsigned char header[kHeaderSize];
    if (!ReadExactAt(fd_.get(), base_, header, sizeof header))
        return Fail("cannot read the header");
    if (!std::equal(header, header + 4, kMagic))
        return Fail("the magic \"COMP\" is missing");
    const std::int64_t indexOffset = GetI32(header + 4);
    if (indexOffset < static_cast<std::int64_t>(kHeaderSize) || indexOffset > length - 4)
        return Fail("index offset " + std::to_string(indexOffset) + " lies outside the package");

    unsigned char countBytes[4];
    if (!ReadExactAt(fd_.get(), base_ + indexOffset, countBytes, 4))
        return Fail("cannot read the index");
    const std::int64_t count = GetI32(countBytes);
    if (count < 0 || count > (length - indexOffset - 4) / 4)
        return Fail("entry count " + std::to_string(count) + " does not fit the package");

    std::string offsets(static_cast<std::size_t>(count) * 4, '\0');
    if (!ReadExactAt(fd_.get(), base_ + indexOffset + 4, offsets.data(), offsets.size()))
        return Fail("cannot read the index");

    std::vector<TCompoundFile> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t offset = GetI32(reinterpret_cast<const unsigned char *>(offsets.data()) + i * 4);
        const std::string where = "entry " + std::to_string(i + 1) + " at offset " + std::to_string(offset);
        if (offset < static_cast<std::int64_t>(kHeaderSize) ||
            offset > indexOffset - static_cast<std::int64_t>(kEntryHeaderSize))
            return Fail(where + " lies outside the entries");
        unsigned char raw[kEntryHeaderSize];
        if (!ReadExactAt(fd_.get(), base_ + offset, raw, sizeof raw))
            return Fail("cannot read " + where);
        const EntryHeader h = DecodeEntryHeader(raw);
        if (h.nameLength == 0 || h.nameLength > kMaxEntryNameLength)
            return Fail(where + ": Filename length = " + std::to_string(h.nameLength));
        if (!FlagsAreValid(h.flags))
            return Fail(where + ": unknown flags " + std::to_string(h.flags));
        if ((h.flags & kEntryRaw) && h.uncompressedSize != h.storedSize)
            return Fail(where + ": raw entry sizes differ");
        if (offset + static_cast<std::int64_t>(kEntryHeaderSize) + h.nameLength + h.storedSize > indexOffset)
            return Fail(where + ": its data runs past the entries");
        std::string name(h.nameLength, '\0');
        if (!ReadExactAt(fd_.get(), base_ + offset + kEntryHeaderSize, name.data(), name.size()))
            return Fail("cannot read " + where);
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        if (name.empty())
            return Fail(where + ": empty name");
        entries.push_back(TCompoundFile{offset, h.uncompressedSize, h.storedSize, h.crc, h.group, h.flags, name});
    }
    entries_ = std::move(entries);
    SortEntries();
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        if (SameText(entries_[i - 1].name, entries_[i].name))
            return Fail("the name " + InQuotes(entries_[i].name) + " is stored twice");
    }
    indexOffset_ = indexOffset;
    valid_ = true;
}

void TCompoundVolume::SortEntries()
{
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TCompoundFile &a, const TCompoundFile &b) { return CompareText(a.name, b.name) < 0; });
}

void TCompoundVolume::RequireWritable() const
{
    if (readOnly_)
        throw EPackageError("The package '" + fileName_ + "' is open for reading only");
    if (!valid_)
        throw EPackageError(error_.empty() ? "The package '" + fileName_ + "' is not open" : error_);
}

void TCompoundVolume::AddFile(const std::string &name, std::string_view data, int /*group*/)
{
    if (name.empty())
        throw EPackageError("Empty filenames not allowed");
    RequireWritable();
    if (name.size() > kMaxEntryNameLength)
        throw EPackageError("Entry name longer than 63 characters: " + InQuotes(name));
    if (name.find('\0') != std::string::npos)
        throw EPackageError("Entry name contains a zero byte");
    if (data.size() > UINT32_MAX)
        throw EPackageError("Entry " + InQuotes(name) + " is larger than 4 GiB");

    std::string stored;
    std::uint8_t flags = kEntryRaw;
    if (auto packed = compression_ ? package_codec::CompressIfShorter(data) : std::nullopt) {
        stored = std::move(*packed);
        flags = kEntryBzip2;
    } else {
        stored.assign(data);
    }
    if (scrambling_)
        flags |= kEntryScrambled;

    TCompoundFile entry{indexOffset_,
                        static_cast<std::uint32_t>(data.size()),
                        static_cast<std::uint32_t>(stored.size()),
                        package_codec::Crc32(stored),
                        group_,
                        flags,
                        name};
    if (scrambling_)
        package_codec::Scramble(stored);

    std::string record;
    record.reserve(kEntryHeaderSize + name.size() + stored.size());
    PutU32(record, entry.uncompressedSize);
    PutU32(record, entry.storedSize);
    PutU32(record, entry.crc);
    record.push_back(static_cast<char>(name.size()));
    PutU32(record, static_cast<std::uint32_t>(entry.group));
    record.push_back(static_cast<char>(entry.flags));
    record += name;
    record += stored;

    // The index (count plus one offset per entry) must fit behind the data.
    const std::int64_t indexSize = 4 + 4 * (static_cast<std::int64_t>(entries_.size()) + 1);
    if (indexOffset_ + static_cast<std::int64_t>(record.size()) + indexSize > kMaxContainerSize)
        throw EPackageError("The package '" + fileName_ + "' would grow beyond 2 GiB");
    if (!WriteAllAt(fd_.get(), base_ + indexOffset_, record))
        throw EPackageError(SystemErrorText("Cannot write package", fileName_));

    const int existing = IndexOfFile(name);
    if (existing >= 0)
        entries_.erase(entries_.begin() + existing);
    entries_.push_back(std::move(entry));
    SortEntries();
    indexOffset_ += static_cast<std::int64_t>(record.size());
    dirty_ = true;
}

void TCompoundVolume::RemoveFile(const std::string &name)
{
    const int index = IndexOfFile(name);
    if (index < 0)
        return;
    entries_.erase(entries_.begin() + index);
    dirty_ = true;
}

bool TCompoundVolume::HasFile(const std::string &name, int group) const
{
    const int index = IndexOfFile(name);
    if (index < 0)
        return false;
    return group == kAnyGroup || entries_[static_cast<std::size_t>(index)].group == group;
}

int TCompoundVolume::IndexOfFile(const std::string &name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (SameText(entries_[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> TCompoundVolume::GetFile(const std::string &name) const
{
    if (name.empty())
        return std::nullopt;
    const int index = IndexOfFile(name);
    if (index < 0)
        return std::nullopt;
    const TCompoundFile &entry = entries_[static_cast<std::size_t>(index)];
    const std::string what = "entry " + InQuotes(entry.name);

    // The file may have changed since the index was read: check the header
    // again before trusting its sizes.
    unsigned char raw[kEntryHeaderSize];
    if (!ReadExactAt(fd_.get(), base_ + entry.offset, raw, sizeof raw))
        throw EPackageError("damaged package: cannot read " + what);
    const EntryHeader h = DecodeEntryHeader(raw);
    if (h.uncompressedSize != entry.uncompressedSize)
        throw EPackageError("damaged package: " + what + ": Stored File length = " +
                            std::to_string(h.uncompressedSize) + " not " + std::to_string(entry.uncompressedSize));
    if (h.crc != entry.crc)
        throw EPackageError("damaged package: " + what + ": Mismatch crcs");
    if (h.nameLength == 0 || h.nameLength > kMaxEntryNameLength)
        throw EPackageError("damaged package: " + what + ": Filename length = " + std::to_string(h.nameLength));
    if (h.storedSize != entry.storedSize || h.flags != entry.flags)
        throw EPackageError("damaged package: " + what + ": its header changed");

    std::string payload(entry.storedSize, '\0');
    if (!ReadExactAt(fd_.get(), base_ + entry.offset + kEntryHeaderSize + h.nameLength, payload.data(),
                     payload.size()))
        throw EPackageError("damaged package: cannot read " + what);
    if (entry.flags & kEntryScrambled)
        package_codec::Scramble(payload);
    if (package_codec::Crc32(payload) != entry.crc)
        throw EPackageError("damaged package: " + what + ": CRC-32 mismatch");
    if (!(entry.flags & kEntryBzip2))
        return payload;
    auto plain = package_codec::Decompress(payload, entry.uncompressedSize);
    if (!plain)
        throw EPackageError("damaged package: " + what + " does not decompress");
    return plain;
}

void TCompoundVolume::WriteIndex()
{
    if (readOnly_)
        return;
    RequireWritable();
    std::string index;
    PutU32(index, static_cast<std::uint32_t>(entries_.size()));
    for (const TCompoundFile &entry : entries_)
        PutU32(index, static_cast<std::uint32_t>(entry.offset));
    std::string offset;
    PutU32(offset, static_cast<std::uint32_t>(indexOffset_));
    const std::uint64_t end = base_ + static_cast<std::uint64_t>(indexOffset_) + index.size();
    if (!WriteAllAt(fd_.get(), base_ + indexOffset_, index) || !WriteAllAt(fd_.get(), base_ + 4, offset) ||
        ::ftruncate(fd_.get(), static_cast<off_t>(end)) != 0)
        throw EPackageError(SystemErrorText("Cannot write package", fileName_));
    dirty_ = false;
}

void TCompoundVolume::ClearVolume()
{
    if (readOnly_)
        throw EPackageError("The package '" + fileName_ + "' is open for reading only");
    fd_.close();
    if (::truncate(fileName_.c_str(), static_cast<off_t>(base_)) != 0 && errno != ENOENT)
        throw EPackageError(SystemErrorText("Cannot clear package", fileName_));
    Init();
    if (!valid_)
        throw EPackageError(error_);
}

void TCompoundVolume::FlushVolume()
{
    WriteIndex();
    Init();
    if (!valid_)
        throw EPackageError(error_);
}

} // namespace kestrun
