#include "engine/package/elf_program.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "engine/package/file_io.h"

namespace kestrun {

namespace {

constexpr unsigned kSectionNoBits = 8;      // SHT_NOBITS: occupies no file bytes
constexpr unsigned kPhnumExtended = 0xFFFF; // PN_XNUM

class ByteReader
{
public:
    ByteReader(const unsigned char *data, bool bigEndian)
        : data_(data)
        , bigEndian_(bigEndian)
    { }

    std::uint64_t Get(std::size_t offset, std::size_t width) const
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = bigEndian_ ? offset + i : offset + width - 1 - i;
            v = (v << 8) | data_[at];
        }
        return v;
    }

private:
    const unsigned char *data_;
    bool bigEndian_;
};

// Field positions of the two ELF classes.
struct ElfLayout
{
    std::size_t headerSize, word;
    std::size_t phoff, shoff, ehsize, phentsize, phnum, shentsize, shnum;
    std::size_t phSize, phOffset, phFilesz;
    std::size_t shSize, shType, shOffset, shFileSize, shInfo;
};

constexpr ElfLayout kElf32{52, 4, 28, 32, 40, 42, 44, 46, 48, 32, 4, 16, 40, 4, 16, 20, 28};
constexpr ElfLayout kElf64{64, 8, 32, 40, 52, 54, 56, 58, 60, 56, 8, 32, 64, 4, 24, 32, 44};

// start + length, or nullopt when it overflows or passes the end of the file.
std::optional<std::uint64_t> EndWithin(std::uint64_t start, std::uint64_t length, std::uint64_t fileSize)
{
    if (start > fileSize || length > fileSize - start)
        return std::nullopt;
    return start + length;
}

std::optional<std::string> ReadTable(int fd, std::uint64_t offset, std::uint64_t size)
{
    std::string table(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !ReadExactAt(fd, offset, table.data(), table.size()))
        return std::nullopt;
    return table;
}

} // namespace

std::optional<std::uint64_t> ElfProgramEnd(int fd, std::uint64_t fileSize, std::string &error)
{
    auto invalid = [&](const std::string &why) -> std::optional<std::uint64_t> {
        error = "not a valid ELF program file: " + why;
        return std::nullopt;
    };
    unsigned char ident[64] = {};
    if (fileSize < 52 || !ReadExactAt(fd, 0, ident, std::min<std::uint64_t>(fileSize, sizeof ident)))
        return invalid("the file is too short");
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return invalid("no ELF signature");
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return invalid("unknown ELF class or byte order");
    const ElfLayout &L = ident[4] == 2 ? kElf64 : kElf32;
    if (fileSize < L.headerSize)
        return invalid("the file is too short");
    const ByteReader header(ident, ident[5] == 2);

    const std::uint64_t phoff = header.Get(L.phoff, L.word);
    const std::uint64_t shoff = header.Get(L.shoff, L.word);
    const std::uint64_t ehsize = header.Get(L.ehsize, 2);
    const std::uint64_t phentsize = header.Get(L.phentsize, 2);
    std::uint64_t phnum = header.Get(L.phnum, 2);
    const std::uint64_t shentsize = header.Get(L.shentsize, 2);
    std::uint64_t shnum = header.Get(L.shnum, 2);

    std::uint64_t end = std::max<std::uint64_t>(L.headerSize, ehsize);
    if (end > fileSize)
        return invalid("the ELF header passes the end of the file");

    std::string sections;
    if (shoff != 0) {
        if (shentsize < L.shSize)
            return invalid("section header entries are too small");
        if (!EndWithin(shoff, shentsize, fileSize))
            return invalid("the section header table passes the end of the file");
        // With many sections the counts live in section 0 (extended numbering).
        auto first = ReadTable(fd, shoff, L.shSize);
        if (!first)
            return invalid("cannot read the section header table");
        const ByteReader zero(reinterpret_cast<const unsigned char *>(first->data()), ident[5] == 2);
        if (shnum == 0)
            shnum = zero.Get(L.shFileSize, L.word);
        if (phnum == kPhnumExtended)
            phnum = zero.Get(L.shInfo, 4);
        if (shnum > fileSize / shentsize)
            return invalid("the section header table passes the end of the file");
        const auto tableEnd = EndWithin(shoff, shnum * shentsize, fileSize);
        if (!tableEnd)
            return invalid("the section header table passes the end of the file");
        end = std::max(end, *tableEnd);
        auto table = ReadTable(fd, shoff, shnum * shentsize);
        if (!table)
            return invalid("cannot read the section header table");
        sections = std::move(*table);
    }
    const ByteReader sectionReader(reinterpret_cast<const unsigned char *>(sections.data()), ident[5] == 2);
    for (std::uint64_t i = 0; i < shnum && !sections.empty(); ++i) {
        const std::size_t at = static_cast<std::size_t>(i * shentsize);
        const std::uint64_t type = sectionReader.Get(at + L.shType, 4);
        if (type == 0 || type == kSectionNoBits)
            continue;
        const auto sectionEnd = EndWithin(sectionReader.Get(at + L.shOffset, L.word),
                                          sectionReader.Get(at + L.shFileSize, L.word), fileSize);
        if (!sectionEnd)
            return invalid("section " + std::to_string(i) + " passes the end of the file");
        end = std::max(end, *sectionEnd);
    }

    if (phnum > 0) {
        if (phentsize < L.phSize)
            return invalid("program header entries are too small");
        if (phnum > fileSize / phentsize)
            return invalid("the program header table passes the end of the file");
        const auto tableEnd = EndWithin(phoff, phnum * phentsize, fileSize);
        if (!tableEnd)
            return invalid("the program header table passes the end of the file");
        end = std::max(end, *tableEnd);
        auto table = ReadTable(fd, phoff, phnum * phentsize);
        if (!table)
            return invalid("cannot read the program header table");
        const ByteReader segments(reinterpret_cast<const unsigned char *>(table->data()), ident[5] == 2);
        for (std::uint64_t i = 0; i < phnum; ++i) {
            const std::size_t at = static_cast<std::size_t>(i * phentsize);
            const auto segmentEnd =
                EndWithin(segments.Get(at + L.phOffset, L.word), segments.Get(at + L.phFilesz, L.word), fileSize);
            if (!segmentEnd)
                return invalid("segment " + std::to_string(i) + " passes the end of the file");
            end = std::max(end, *segmentEnd);
        }
    }
    return end;
}

namespace {

// Opens path for reading and reads its size; error set on failure.
bool OpenSized(const std::string &path, UniqueFd &fd, std::uint64_t &size, std::string &error)
{
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || !FileSizeOf(fd.get(), size)) {
        error = SystemErrorText("Cannot open", path);
        return false;
    }
    return true;
}

} // namespace

std::optional<std::uint64_t> ElfProgramEnd(const std::string &path, std::string &error)
{
    UniqueFd fd;
    std::uint64_t size = 0;
    if (!OpenSized(path, fd, size, error))
        return std::nullopt;
    return ElfProgramEnd(fd.get(), size, error);
}

std::optional<ProgramOverlay> FindOverlay(const std::string &programPath, std::string &error)
{
    ProgramOverlay overlay;
    if (!OpenSized(programPath, overlay.fd, overlay.size, error))
        return std::nullopt;
    const auto end = ElfProgramEnd(overlay.fd.get(), overlay.size, error);
    if (!end || *end >= overlay.size)
        return std::nullopt;
    overlay.start = *end;
    return overlay;
}

bool ExtractOverlay(const std::string &programPath, std::string &out, std::string &error)
{
    out.clear();
    error.clear();
    const auto overlay = FindOverlay(programPath, error);
    if (!overlay)
        return false;
    out.resize(static_cast<std::size_t>(overlay->size - overlay->start));
    if (!ReadExactAt(overlay->fd.get(), overlay->start, out.data(), out.size())) {
        error = SystemErrorText("Cannot read", programPath);
        out.clear();
        return false;
    }
    return true;
}

} // namespace kestrun
