#pragma once
// Dates from files, listings and date functions pass through the two-digit
// year window of DecodeDateWindowed (common/datetime.h).

#include "common/datetime.h"

#include <cstdint>
#include <string>

namespace kestrun {

// A text in the engine's date (date-time) format, windowed; throws
// EVariantError when the text is no date.
double StrToDateWindowed(const std::string &text);
double StrToDateTimeWindowed(const std::string &text);
// A file's time stamp (seconds since the Unix epoch), local time, windowed.
double FileDateToDateTimeWindowed(int64_t unixSeconds);
// The same for many stamps in a row: the zone is read once, when made.
class TFileStamps
{
public:
    double operator()(int64_t unixSeconds) const;

private:
    TLocalStamps local_;
};

} // namespace kestrun
