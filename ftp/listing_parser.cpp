#include "ftp/listing_parser.h"

#include "common/text.h"
#include "ftp/listing_words.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace kestrun {

namespace {

// Blanks between the fields of a listing line: the space and every control
// character that the old reader turned into one. Names are cut from the line
// itself, so a CR or a doubled blank inside a name survives.
bool IsBlank(char c) { return c == ' ' || static_cast<unsigned char>(c) < 28; }

bool StartsWithDigit(std::string_view text) { return !text.empty() && text.front() >= '0' && text.front() <= '9'; }

// The first few words of a line with their offsets; the fields a style needs
// all lie within them, and the name is cut from the line behind one of them.
class LineWords
{
public:
    static constexpr std::size_t kMaxWords = 12;

    explicit LineWords(std::string_view line)
        : line_(line)
    {
        std::size_t i = 0;
        while (count_ < kMaxWords) {
            while (i < line.size() && IsBlank(line[i]))
                ++i;
            if (i >= line.size())
                break;
            const std::size_t begin = i;
            while (i < line.size() && !IsBlank(line[i]))
                ++i;
            spans_[count_++] = {begin, i};
        }
    }

    std::size_t Count() const { return count_; }
    std::string_view Word(std::size_t index) const
    {
        if (index >= count_)
            return {};
        return line_.substr(spans_[index].begin, spans_[index].end - spans_[index].begin);
    }
    std::size_t End(std::size_t index) const { return index < count_ ? spans_[index].end : line_.size(); }
    // The line behind word `index` with its blanks skipped.
    std::string_view RestAfter(std::size_t index) const
    {
        std::size_t i = End(index);
        while (i < line_.size() && IsBlank(line_[i]))
            ++i;
        return line_.substr(i);
    }
    std::string_view Line() const { return line_; }

private:
    struct Span
    {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::string_view line_;
    std::array<Span, kMaxWords> spans_{};
    std::size_t count_ = 0;
};

struct Entry
{
    std::string name;
    std::string size;
    std::string folderFlag;
    std::optional<TDateTime> date;
    std::optional<TDateTime> time;
    std::string linkTarget;
    std::string permissions;
};

enum class Outcome { NoEntry, Entry, Skipped };

const std::string kFolder = "<DIR>";
const std::string kZeroSize = "0";
const std::string kUnknownSize = "-1";

TDateTime FixedTime(int hour, int minute)
{
    TDateTime value = 0;
    TryEncodeTime(hour, minute, 0, 0, value);
    return value;
}

TDateTime FirstJanuary1900() { return EncodeDate(1900, 1, 1); }

// --- Unix ------------------------------------------------------------------

bool IsUnixPermissions(std::string_view word)
{
    constexpr std::string_view kinds = "-bcdlps";
    constexpr std::string_view modes = "-rwxsStTlL";
    if (word.size() < 10 || kinds.find(word[0]) == std::string_view::npos)
        return false;
    for (std::size_t i = 1; i < 10; ++i) {
        if (modes.find(word[i]) == std::string_view::npos)
            return false;
    }
    return true;
}

bool IsDayOfMonth(std::string_view word)
{
    const std::optional<std::int64_t> day = word.size() <= 2 ? WholeInteger(word) : std::nullopt;
    return day && *day >= 1 && *day <= 31;
}

bool IsYearOrTime(std::string_view word)
{
    if (word.find(':') != std::string_view::npos)
        return ReadClockTime(word).has_value();
    return word.size() <= 4 && WholeInteger(word).has_value() && word.front() != '-' && word.front() != '+';
}

// The month column is found by its neighbours, not by its name alone: a
// group called "mar" must not be taken for March. A size stands before it,
// a day and a year or time of day after it. Word 0 holds the permissions and
// words 1 and 2 the link count and the owner, so the size is at word 2 at the
// earliest (listings without owner and group).
std::size_t FindMonthWord(const LineWords &words)
{
    for (std::size_t j = 3; j + 2 < words.Count(); ++j) {
        if (MonthIndex(words.Word(j)) > 0 && StartsWithDigit(words.Word(j - 1)) && IsDayOfMonth(words.Word(j + 1)) &&
            IsYearOrTime(words.Word(j + 2)))
            return j;
    }
    return 0;
}

// A listing shows the time instead of the year for recent entries. A day of
// slack covers a server clock ahead of ours or in a later time zone; a 29
// February goes back to the last leap year.
std::optional<TDateTime> RecentDate(int month, int day, TDateTime today)
{
    int year = 0, m = 0, d = 0;
    DecodeDate(today, year, m, d);
    for (int y = year; y > year - 9; --y) {
        TDateTime date = 0;
        if (TryEncodeDate(y, month, day, date) && date <= DatePart(today) + 1)
            return date;
    }
    return std::nullopt;
}

Outcome ParseUnix(const LineWords &words, TDateTime today, Entry &entry)
{
    entry.permissions = std::string(words.Word(0));
    if (entry.permissions.front() == 'd')
        entry.folderFlag = kFolder;
    const std::size_t month = FindMonthWord(words);
    if (month == 0)
        return Outcome::Skipped;
    entry.size = std::string(words.Word(month - 1));
    const std::string_view dayText = words.Word(month + 1);
    const std::string_view yearOrTime = words.Word(month + 2);
    if (yearOrTime.find(':') != std::string_view::npos) {
        entry.time = ReadClockTime(yearOrTime);
        entry.date = RecentDate(MonthIndex(words.Word(month)), static_cast<int>(LeadingInteger(dayText)), today);
    } else {
        entry.time = 0.0;
        std::string date(dayText);
        date.append("/").append(words.Word(month)).append("/").append(yearOrTime);
        entry.date = ParseDayMonthYear(date);
    }
    if (!entry.date)
        return Outcome::Skipped;
    // One blank separates the year or time from the name; every byte behind
    // it belongs to the name.
    const std::size_t nameStart = words.End(month + 2) + 1;
    if (nameStart < words.Line().size())
        entry.name = std::string(words.Line().substr(nameStart));
    if (entry.permissions.front() == 'l') {
        const std::size_t arrow = entry.name.find(" -> ");
        if (arrow != std::string::npos) {
            entry.linkTarget = entry.name.substr(arrow + 4);
            entry.name.resize(arrow);
        }
    }
    return Outcome::Entry;
}

// --- DOS / Windows -----------------------------------------------------------

bool IsDosLine(const LineWords &words)
{
    const std::string_view date = words.Word(0);
    return date.size() >= 6 && date[2] == date[5] && (date[2] == '-' || date[2] == '/');
}

// The folder column is "<DIR>" padded to fifteen characters and a size is
// followed by one blank, so a name's own leading blanks can be told from the
// padding.
std::size_t DosNameStart(const LineWords &words, bool folder)
{
    const std::string_view line = words.Line();
    std::size_t start = words.End(2);
    if (!folder)
        return start + 1;
    std::size_t blanks = 0;
    while (start + blanks < line.size() && line[start + blanks] == ' ')
        ++blanks;
    return start + (blanks >= 10 ? 10 : blanks);
}

Outcome ParseDos(const LineWords &words, Entry &entry)
{
    entry.date = ParseDosDate(words.Word(0));
    entry.time = ReadClockTime(words.Word(1));
    if (!entry.date || !entry.time)
        return Outcome::Skipped;
    const std::string_view sizeOrFolder = words.Word(2);
    if (sizeOrFolder.empty())
        return Outcome::NoEntry;
    const bool folder = sizeOrFolder.front() == '<';
    (folder ? entry.folderFlag : entry.size) = std::string(sizeOrFolder);
    const std::size_t start = DosNameStart(words, folder);
    if (start < words.Line().size())
        entry.name = std::string(words.Line().substr(start));
    return Outcome::Entry;
}

// --- AS/400 --------------------------------------------------------------

bool IsAs400Line(const LineWords &words) { return words.Word(4).starts_with('*') || words.Word(1).starts_with('*'); }

bool KnownAs400Type(std::string_view type)
{
    static constexpr std::array<std::string_view, 11> types = {"*DDIR", "*DIR",   "*LIB",  "*MEM", "*FLR", "*BLKSF",
                                                               "*DOC",  "*DSTMF", "*FILE", "*PGM", "*STMF"};
    for (std::string_view known : types) {
        if (type == known)
            return true;
    }
    return false;
}

Outcome ParseAs400(const LineWords &words, Entry &entry)
{
    std::string_view type;
    std::string_view name;
    if (words.Word(1) == "*MEM") {
        entry.size = kZeroSize;
        entry.date = FirstJanuary1900();
        entry.time = FixedTime(1, 1);
        type = "*MEM";
        name = words.RestAfter(1);
    } else {
        entry.size = std::string(words.Word(1));
        entry.date = ParseDayMonthYear(words.Word(2));
        if (!entry.date)
            return Outcome::Skipped;
        entry.time = ReadClockTime(words.Word(3));
        type = words.Word(4);
        name = words.RestAfter(4);
    }
    if (!KnownAs400Type(type))
        return Outcome::NoEntry;
    if (type == "*DIR" || type == "*DDIR" || type == "*LIB" || type == "*FLR") {
        entry.folderFlag = kFolder;
        // The IFS marks a folder with one trailing "/" ("dir1/"); the name
        // is what stands before it. A "/" inside stays and is refused later.
        if (name.size() > 1 && name.back() == '/')
            name.remove_suffix(1);
    }
    entry.name = std::string(name);
    return Outcome::Entry;
}

// --- VMS -------------------------------------------------------------------

// "DISK$USER:[ANONYMOUS]" headers open a VMS listing: a disk name, a colon and
// a folder in brackets.
bool IsVmsHeader(std::string_view line)
{
    const std::string trimmed = BlankTrim(ControlToBlank(line));
    if (trimmed.empty() || trimmed.back() != ']')
        return false;
    const std::size_t colon = trimmed.find(':');
    const std::size_t at = colon == std::string::npos ? 0 : colon + 1;
    return at < trimmed.size() && trimmed[at] == '[';
}

// "NAME.EXT;1" and the fields behind it; a long name stands alone on its
// line and its fields follow on the next.
struct VmsName
{
    std::string_view name;
    std::string_view fields;
};

std::optional<VmsName> SplitVmsName(std::string_view line)
{
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    const std::size_t semicolon = line.find(';', start);
    if (semicolon == std::string_view::npos)
        return std::nullopt;
    std::size_t end = semicolon;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    std::string_view fields = line.substr(end);
    while (!fields.empty() && IsBlank(fields.front()))
        fields.remove_prefix(1);
    return VmsName{line.substr(start, end - start), fields};
}

bool IsVmsFolderName(std::string_view name)
{
    const std::string_view base = name.substr(0, name.find(';'));
    const std::size_t dot = base.rfind('.');
    return dot != std::string_view::npos && SameText(base.substr(dot + 1), "DIR");
}

// SUB.DIR;1 lists the folder SUB;1.
std::string VmsFolderName(std::string_view name)
{
    const std::size_t semicolon = name.find(';');
    std::string_view base = name.substr(0, semicolon);
    const std::string_view version = name.substr(semicolon);
    const std::size_t cut = base.find_last_of("\\:");
    if (cut != std::string_view::npos)
        base.remove_prefix(cut + 1);
    base = base.substr(0, base.rfind('.'));
    return std::string(base) + std::string(version);
}

// A size given in 512-byte blocks; "-1" (unknown) for a count that is
// negative or whose bytes do not fit 64 bits.
std::string BlockBytes(std::optional<std::int64_t> blocks)
{
    constexpr std::int64_t kBlock = 512;
    if (!blocks || *blocks < 0 || *blocks > std::numeric_limits<std::int64_t>::max() / kBlock)
        return kUnknownSize;
    return std::to_string(*blocks * kBlock);
}

Outcome ParseVmsFields(std::string_view name, std::string_view fields, Entry &entry)
{
    const LineWords words(fields);
    const std::string_view blocks = words.Word(0);
    // "12/24": blocks used of blocks allocated; a count beyond 18 digits
    // saturates and is unknown.
    const std::int64_t used = LeadingInteger(blocks);
    entry.size =
        BlockBytes(used == std::numeric_limits<std::int64_t>::max() ? std::nullopt : std::optional<std::int64_t>(used));
    entry.date = ParseDayMonthYear(words.Word(1));
    if (!entry.date)
        return Outcome::Skipped;
    entry.time = ReadClockTime(words.Word(2));
    // The owner "[GROUP,USER]" may hold blanks; the protection follows it.
    std::string_view rest = words.RestAfter(2);
    if (const std::size_t bracket = rest.find(']'); bracket != std::string_view::npos)
        rest.remove_prefix(bracket + 1);
    entry.permissions = VmsPermissions(LineWords(rest).Word(0));
    entry.name = std::string(name);
    if (IsVmsFolderName(name)) {
        entry.folderFlag = kFolder;
        entry.permissions[0] = 'd';
        entry.name = VmsFolderName(name);
    }
    return Outcome::Entry;
}

// --- styles chosen by a hint -----------------------------------------------

Outcome ParseMvs(const LineWords &words, Entry &entry)
{
    if (SameText(words.Word(0), "Volume"))
        return Outcome::NoEntry; // the column header
    entry.date = ParseYearMonthDay(words.Word(2));
    entry.time = FixedTime(1, 0);
    entry.size = std::to_string(WholeInteger(words.Word(7)).value_or(0));
    if (UpperCase(words.Word(8)).find("PO") != std::string::npos)
        entry.folderFlag = kFolder;
    entry.name = std::string(words.Word(9));
    return Outcome::Entry;
}

Outcome ParseNameFirst(const LineWords &words, Entry &entry)
{
    const std::string_view name = words.Word(0);
    if (words.Count() == 1) {
        entry.size = kZeroSize;
        entry.date = FirstJanuary1900();
        entry.time = FixedTime(1, 0);
    } else {
        const std::string_view dateText = words.Word(3);
        if (dateText.empty()) {
            entry.time = FixedTime(1, 0);
        } else {
            entry.time = ReadClockTime(words.Word(4));
            entry.date = ParseDayMonthYear(dateText);
            if (!entry.date)
                return Outcome::Skipped;
        }
        // No number reads as 0 blocks, as it always did; a number too long
        // for 64 bits is unknown.
        const std::string_view blocks = words.Word(5);
        const std::optional<std::int64_t> count = WholeInteger(blocks);
        std::string_view digits = blocks;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        const bool number =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        entry.size = count ? BlockBytes(count) : number ? kUnknownSize : kZeroSize;
    }
    const std::size_t semicolon = name.find(';');
    if (semicolon == std::string_view::npos)
        return Outcome::NoEntry;
    entry.name = std::string(name.substr(0, semicolon));
    return Outcome::Entry;
}

// --- the listing -----------------------------------------------------------

int FixedStyle(const std::vector<std::string> &lines, int hint)
{
    for (const std::string &line : lines) {
        if (BlankTrim(ControlToBlank(line)).empty())
            continue;
        if (IsVmsHeader(line))
            return lsVms;
        break;
    }
    if (hint == lhMvs)
        return lsMvs;
    if (hint == lhNameFirst)
        return lsNameFirst;
    return lsNone;
}

// A line of no known form gives no entry (headers such as "total 12").
Outcome ParseDetected(const LineWords &words, TDateTime today, Entry &entry, int &style)
{
    if (IsUnixPermissions(words.Word(0))) {
        style = lsUnix;
        return ParseUnix(words, today, entry);
    }
    if (IsDosLine(words)) {
        style = lsDos;
        return ParseDos(words, entry);
    }
    if (IsAs400Line(words)) {
        style = lsAs400;
        return ParseAs400(words, entry);
    }
    return Outcome::NoEntry;
}

void Append(TDirectoryListing &listing, Entry &&entry, std::string rawLine)
{
    // No server means a negative size: whatever style printed one, the size
    // is unknown, as for a block count that overflows.
    if (!entry.size.empty() && entry.size.front() == '-')
        entry.size = kUnknownSize;
    listing.names.push_back(std::move(entry.name));
    listing.sizes.push_back(std::move(entry.size));
    listing.folderFlags.push_back(std::move(entry.folderFlag));
    listing.dates.push_back(entry.date);
    listing.times.push_back(entry.time);
    listing.linkTargets.push_back(std::move(entry.linkTarget));
    listing.permissions.push_back(std::move(entry.permissions));
    listing.rawLines.push_back(std::move(rawLine));
}

// A wrapped VMS entry keeps both of its lines, one blank between them.
std::string RawLine(std::string_view line, std::string_view continuation)
{
    std::string raw(line);
    if (!continuation.empty())
        raw.append(" ").append(continuation);
    return raw;
}

void Reserve(TDirectoryListing &listing, std::size_t count)
{
    listing.names.reserve(count);
    listing.sizes.reserve(count);
    listing.folderFlags.reserve(count);
    listing.dates.reserve(count);
    listing.times.reserve(count);
    listing.linkTargets.reserve(count);
    listing.permissions.reserve(count);
    listing.rawLines.reserve(count);
}

bool IsEmptyLine(std::string_view line)
{
    for (char c : line) {
        if (!IsBlank(c))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> SplitListingLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(0, end);
        if (end < text.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(next);
    }
    return lines;
}

TDirectoryListing ParseDirectoryListing(const std::vector<std::string> &lines, int hint, TDateTime today)
{
    TDirectoryListing listing;
    Reserve(listing, lines.size());
    const int fixedStyle = FixedStyle(lines, hint);
    listing.style = fixedStyle;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (IsEmptyLine(line))
            continue;
        const LineWords words(line);
        Entry entry;
        Outcome outcome = Outcome::NoEntry;
        std::string_view continuation;
        switch (fixedStyle) {
        case lsVms:
            if (const std::optional<VmsName> vms = SplitVmsName(line)) {
                std::string_view fields = vms->fields;
                // A name too long for its column stands alone; its fields are
                // the next line, which then gives no entry of its own.
                if (fields.empty() && i + 1 < lines.size() && !SplitVmsName(lines[i + 1]))
                    fields = continuation = lines[++i];
                outcome = ParseVmsFields(vms->name, fields, entry);
            }
            break;
        case lsMvs: outcome = ParseMvs(words, entry); break;
        case lsNameFirst: outcome = ParseNameFirst(words, entry); break;
        default: outcome = ParseDetected(words, today, entry, listing.style); break;
        }
        if (outcome == Outcome::Skipped)
            listing.skippedLines.push_back(RawLine(line, continuation));
        else if (outcome == Outcome::Entry && !entry.name.empty())
            Append(listing, std::move(entry), RawLine(line, continuation));
    }
    return listing;
}

} // namespace kestrun
