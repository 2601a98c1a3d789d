/*
 * Keeps an INI file as a vector of its raw lines and reparses lines on each lookup, so comments,
 * blank lines and spacing survive. The constructor reads the file once. It sets aside a UTF-8 byte
 * order mark and records the line end and whether the last line had one. Write methods edit lines_
 * and call Changed, which marks the object modified and, with auto-update on, calls UpdateFile.
 * UpdateFile rebuilds the text from bom_, lines_ and lineEnd_ and replaces the file atomically,
 * refusing when the file existed but could not be read.
 */
#include "common/inifile.h"

#include "common/files.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace kestrun {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Other covers a non-blank line that is neither a comment nor a header and holds no "=".
enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine
{
    LineKind kind = LineKind::Blank;
    std::string name;  // section or key name, trimmed
    std::string value; // raw value, trimmed
};

ParsedLine Parse(std::string_view line)
{
    ParsedLine parsed;
    const std::string text = Trim(line);
    if (text.empty())
        return parsed;
    // ";" starts a comment only as the first character after trimming.
    if (text.front() == ';') {
        parsed.kind = LineKind::Comment;
        return parsed;
    }
    if (text.front() == '[') {
        // An unclosed header still opens a section, as on Windows.
        const std::size_t close = text.rfind(']');
        parsed.kind = LineKind::Section;
        // "[abc]" gives close 4 and the name "abc"; "[abc" without "]" takes everything after "[";
        // the last "]" ends the name, so "[a]b]" names "a]b".
        parsed.name = Trim(std::string_view(text).substr(1, close == npos || close == 0 ? npos : close - 1));
        return parsed;
    }
    // The first "=" splits name from value, so "k=a=b" has the value "a=b", and "=x" is a key with
    // an empty name.
    const std::size_t equals = text.find('=');
    if (equals == npos) {
        parsed.kind = LineKind::Other;
        return parsed;
    }
    parsed.kind = LineKind::Key;
    parsed.name = Trim(std::string_view(text).substr(0, equals));
    parsed.value = Trim(std::string_view(text).substr(equals + 1));
    return parsed;
}

std::string Unquoted(std::string_view value)
{
    const size_t n = value.size();
    // Quotes go only when the same kind opens and closes: "\"x\"" gives x, "\"x'" stays as it is,
    // and one lone quote is kept because n must be at least 2.
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0])
        value = value.substr(1, n - 2);
    return std::string(value);
}

void CheckWritable(std::string_view text)
{
    // The view is given length 3 so that the NUL is part of the searched set.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw IniFileError("Line break or NUL in INI file entry: " + std::string(text));
}

bool ParseInteger(std::string_view text, int &result)
{
    std::size_t i = 0;
    bool negative = false;
    // One sign may come before the hex prefix, so "-0x10" reads as -16.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X")
        base = 16, i += 2;
    else if (text.substr(i, 1) == "$")
        base = 16, i += 1;
    // Empty text, a bare sign, or a prefix such as "0x" or "$" with no digits is rejected.
    if (i >= text.size())
        return false;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = AsciiLower(text[i]);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            return false;
        value = value * base + static_cast<unsigned>(digit);
        // Checking after each digit keeps the value within 32 bits, so the unsigned long long
        // never wraps.
        if (value > 0xFFFFFFFFULL)
            return false;
    }
    long long signedValue;
    // Hex is taken as a 32-bit pattern: "0xFFFFFFFF" becomes -1 and "-0xFFFFFFFF" becomes 1.
    if (base == 16)
        signedValue = static_cast<int>(static_cast<unsigned int>(value)); // hex wraps like a bit pattern
    else
        signedValue = static_cast<long long>(value);
    if (negative)
        signedValue = -signedValue;
    // Decimal must fit an int after the sign: "-2147483648" is accepted, while "2147483648" and
    // "4294967295" are rejected.
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        return false;
    result = static_cast<int>(signedValue);
    return true;
}

void AddUnique(std::vector<std::string> &names, const std::string &name)
{
    // Names compare without regard to case and the first spelling seen is kept; each addition
    // scans the whole list.
    const bool known =
        std::any_of(names.begin(), names.end(), [&name](const std::string &n) { return SameText(n, name); });
    if (!known)
        names.push_back(name);
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName))
{
    std::string bytes, why;
    if (!ReadWholeFile(fileName_, bytes, why)) {
        // A missing file is an empty one; anything else is an error.
        if (errno != ENOENT && errno != ENOTDIR)
            readError_ = std::move(why);
        return;
    }
    std::string_view data(bytes);
    // The byte order mark is set aside so the first line parses without it; UpdateFile writes it
    // back in front.
    if (data.starts_with(kUtf8Bom)) {
        bom_ = std::string(kUtf8Bom);
        data.remove_prefix(kUtf8Bom.size());
    }
    lines_ = SplitTextLines(data);
    // The file keeps its own line ends: the first one found stands for all,
    // and a last line without one stays without.
    const std::size_t end = data.find_first_of("\r\n");
    if (end != npos)
        lineEnd_ = data[end] == '\n' ? "\n" : data.substr(end, 2) == "\r\n" ? "\r\n" : "\r";
    // An empty file counts as ended, so every line added to it gets a line end.
    lastLineEnded_ = data.empty() || data.back() == '\n' || data.back() == '\r';
}

// Only the first header with that name is returned.
std::size_t TIniFile::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine parsed = Parse(lines_[i]);
        if (parsed.kind == LineKind::Section && SameText(parsed.name, section))
            return i;
    }
    return npos;
}

// A section runs up to the next header of any name, or to the end, and includes its comments and
// blank lines.
std::size_t TIniFile::SectionEnd(std::size_t header) const
{
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        if (Parse(lines_[i]).kind == LineKind::Section)
            return i;
    }
    return lines_.size();
}

// A section may appear more than once; its keys are looked up in all of its
// occurrences, the first hit winning.
std::size_t TIniFile::FindKey(std::string_view section, std::string_view key) const
{
    // inSection starts false, so keys above the first header never match any section.
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine parsed = Parse(lines_[i]);
        if (parsed.kind == LineKind::Section)
            inSection = SameText(parsed.name, section);
        else if (inSection && parsed.kind == LineKind::Key && SameText(parsed.name, key))
            return i;
    }
    return npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const std::size_t line = FindKey(section, key);
    if (line == npos)
        return std::string(defaultValue);
    return Unquoted(Parse(lines_[line]).value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    int value = 0;
    // A missing or empty value fails ParseInteger and gives the default.
    return ParseInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // Any non-zero integer is true; text such as "true" is no integer and yields the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // All three are checked before anything changes, so a rejected write leaves the lines as they
    // were.
    CheckWritable(section);
    CheckWritable(key);
    CheckWritable(value);
    const std::size_t existing = FindKey(section, key);
    if (existing != npos) {
        // The key keeps the spelling it has in the file; spacing around "=" is not kept.
        const std::string newLine = Parse(lines_[existing]).name + "=" + std::string(value);
        // An unchanged line counts as no change, so no file write happens.
        if (lines_[existing] == newLine)
            return;
        lines_[existing] = newLine;
        Changed();
        return;
    }
    const std::string newLine = std::string(key) + "=" + std::string(value);
    const std::size_t header = FindSection(section);
    // A new section is appended at the end, header then key, with no blank line before it.
    if (header == npos) {
        std::string headerLine;
        headerLine.reserve(section.size() + 2);
        headerLine.append(1, '[').append(section).append(1, ']');
        lines_.push_back(std::move(headerLine));
        lines_.push_back(newLine);
    } else {
        // New keys go behind the section's last non-blank line, so the blank
        // line that separates it from the next section stays where it was.
        std::size_t insertAt = SectionEnd(header);
        // With a header at 2, "a=1" at 3, a blank at 4 and the next header at 5, SectionEnd gives
        // 5 and the blank moves the insert point to 4. Only the first occurrence of a section
        // receives new keys.
        while (insertAt > header + 1 && Parse(lines_[insertAt - 1]).kind == LineKind::Blank)
            --insertAt;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    }
    Changed();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const std::string &line : lines_) {
        const ParsedLine parsed = Parse(line);
        if (parsed.kind == LineKind::Section)
            AddUnique(names, parsed.name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    bool inSection = false;
    for (const std::string &line : lines_) {
        const ParsedLine parsed = Parse(line);
        if (parsed.kind == LineKind::Section)
            inSection = SameText(parsed.name, section);
        else if (inSection && parsed.kind == LineKind::Key)
            AddUnique(keys, parsed.name);
    }
    return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::string> values;
    for (const std::string &key : ReadSection(section))
        values.push_back(key + "=" + ReadString(section, key, ""));
    return values;
}

void TIniFile::EraseSection(std::string_view section)
{
    bool erased = false;
    // Each erase shifts the indices, so the next occurrence is searched anew until none is left.
    for (std::size_t header = FindSection(section); header != npos; header = FindSection(section)) {
        const std::size_t end = SectionEnd(header);
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
        erased = true;
    }
    if (erased)
        Changed();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    bool erased = false;
    // Every copy of the key in every occurrence of the section is removed, with one search per
    // copy.
    for (std::size_t line = FindKey(section, key); line != npos; line = FindKey(section, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
        erased = true;
    }
    if (erased)
        Changed();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindKey(section, key) != npos;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

void TIniFile::Changed()
{
    modified_ = true;
    // With auto-update on, an IniFileError from the write reaches the caller of the write method
    // after lines_ already holds the change.
    if (autoUpdate_)
        UpdateFile();
}

void TIniFile::UpdateFile()
{
    if (!modified_)
        return;
    if (!readError_.empty())
        throw IniFileError("Unable to write to " + fileName_ + ": " + readError_);
    std::string text = bom_;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        // Line ends go between lines, and after the last only if the file had one there: lines "a"
        // and "b" with "\n" and lastLineEnded_ false give "a\nb".
        if (i + 1 < lines_.size() || lastLineEnded_)
            text += lineEnd_;
    }
    if (std::string why; !WriteFileAtomically(fileName_, text, why))
        throw IniFileError("Unable to write to " + fileName_ + ": " + why);
    // modified_ is cleared only after a successful write, so a failed UpdateFile can be retried.
    modified_ = false;
}

} // namespace kestrun
