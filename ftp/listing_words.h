#pragma once
// Word, number, month, time and date readers of the directory-listing parser.
// They work on bytes and never consult the locale: a listing is read the same
// way on every machine, and its dates come out as values.
#include "common/datetime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

// Strips the space character (only that) at both ends.
std::string BlankTrim(std::string_view text);
// Every byte below 28 becomes a blank.
std::string ControlToBlank(std::string_view text);
// The text up to the first blank; `text` becomes the rest after it,
// blank-trimmed, so runs of blanks separate words. Empty for an empty text.
std::string NextWord(std::string &text);
// One leading "0" for a single digit.
std::string TwoDigits(int value);
// The integer of the leading digits after leading blanks and an optional
// sign; 0 when there are none. Saturates instead of overflowing.
std::int64_t LeadingInteger(std::string_view text);
// The whole text as a decimal integer (blanks around it allowed).
std::optional<std::int64_t> WholeInteger(std::string_view text);

// 1 to 12 for an English month name or its three-letter form, any letter
// case; 0 otherwise. Only whole words count: "MAR" is March, "NO" is nothing.
int MonthIndex(std::string_view text);

// A time of day written h:mm, hh:mm or hh:mm:ss, optionally followed by AM or
// PM (12 AM is midnight, 12 PM noon).
std::optional<TDateTime> ReadClockTime(std::string_view text);
// "hh:nn" for a time of day, otherwise the text in capitals, unchanged.
std::string NormaliseTime(std::string_view text);

// The N-th field (from 1) of text split at delimiter, trimmed of blanks and
// control characters; empty when the text has fewer fields.
std::string GetListingField(std::string_view text, int n, char delimiter);
// VMS protection "(RWED,RWED,RE,)" as Unix permissions "-rwxrwxr-x": the
// first three groups give the three triplets.
std::string VmsPermissions(std::string_view protection);

// Dates of a listing. Each returns no value when the text is no possible
// date; two-digit years are windowed (0-68 are 2000-2068, 69-99 1969-1999).
//
// Day, month and year split at "-" (or "/"): "12-MAR-2003", "12/MAR/03"; with
// a numeric middle part the order month/day/year is tried before day/month/year.
std::optional<TDateTime> ParseDayMonthYear(std::string_view text);
// Year, month and day: "2003/03/12"; year/day/month when that fails.
std::optional<TDateTime> ParseYearMonthDay(std::string_view text);
// DOS listings: MM-DD-YY or MM-DD-YYYY ("/" also separates); a text that is
// no date that way is tried as DD-MM.
std::optional<TDateTime> ParseDosDate(std::string_view text);

} // namespace kestrun
