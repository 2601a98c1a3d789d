#pragma once
// INI files that behave like the Windows profile functions: section and key
// names compare without regard to (ASCII) case, the file keeps its order,
// comments, blank lines and bytes, and lines may end in CR LF, LF or CR.
// Changes are written through at once (like WritePrivateProfileString) as a
// whole new file that replaces the old one only when complete. A file keeps
// its own line ends (the first one found; CR LF in a new file).
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

class IniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TIniFile
{
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(std::string fileName);

    const std::string &FileName() const { return fileName_; }
    // Why a file that is there could not be read ("Not a regular file" for a
    // pipe or a device, "Is a directory", "Permission denied"); empty when it
    // was read or is missing. Such a file is never written: the new file
    // would lose what could not be read, or replace a pipe or a device.
    const std::string &ReadError() const { return readError_; }

    // Values are trimmed, and one pair of matching double or single quotes
    // around a value is removed, as the profile functions do.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "0x" or "$"; the default when the text is
    // no 32-bit integer.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Writes throw IniFileError when the file cannot be written, or when a
    // name or value holds CR, LF or NUL (it would split the line).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    std::vector<std::string> ReadSections() const;
    // The key names of a section, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // "key=value" for every key of a section.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;

    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    bool ValueExists(std::string_view section, std::string_view key) const;
    // True when the file holds the section's header, even with no keys.
    bool SectionExists(std::string_view section) const;

    // With auto-update off, changes stay in memory until UpdateFile().
    void SetAutoUpdate(bool on) { autoUpdate_ = on; }
    bool Modified() const { return modified_; }
    // Writes the file when it has unsaved changes.
    void UpdateFile();

private:
    std::size_t FindKey(std::string_view section, std::string_view key) const;
    std::size_t FindSection(std::string_view section) const;
    std::size_t SectionEnd(std::size_t header) const;
    void Changed();

    std::string fileName_;
    std::string readError_;
    std::string bom_;
    std::string lineEnd_ = "\r\n";
    bool lastLineEnded_ = true;
    std::vector<std::string> lines_;
    bool modified_ = false;
    bool autoUpdate_ = true;
};

} // namespace kestrun
