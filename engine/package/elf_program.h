#pragma once
// Where the program part of an executable file ends. A compiled script is
// the runner's file followed by a package; the package starts where the
// program's own bytes end.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/package/file_io.h"

namespace kestrun {

// The end of the program part of the ELF file open as fd (of fileSize
// bytes): the end of whichever of the ELF header, the program header table,
// the section header table, a segment's file bytes or a section's contents
// lies last. nullopt with error set when the file is not a sound ELF file.
std::optional<std::uint64_t> ElfProgramEnd(int fd, std::uint64_t fileSize, std::string &error);
std::optional<std::uint64_t> ElfProgramEnd(const std::string &path, std::string &error);

// The program file open for reading, its size and where the bytes appended
// behind its program part start.
struct ProgramOverlay
{
    UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t start = 0;
};
// nullopt with error set when programPath cannot be read or is no sound ELF
// file; nullopt with error empty when nothing is appended (a plain program).
std::optional<ProgramOverlay> FindOverlay(const std::string &programPath, std::string &error);

// Copies the bytes appended behind the program part of programPath into
// out (cleared first). True when there were such bytes; false with error
// empty when there were none, false with error set when reading failed.
bool ExtractOverlay(const std::string &programPath, std::string &out, std::string &error);

} // namespace kestrun
