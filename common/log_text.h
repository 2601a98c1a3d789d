#pragma once
// Texts that reach log lines from outside: how they are escaped and which
// secret values are masked by value.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrun {

// CR, LF and NUL written as "\r", "\n" and "\0": a peer's text shown in one
// log line can't start lines of its own.
std::string EscapeControlBytes(std::string_view text);

// "   ---> <date and time>: ", how a timed history line starts.
std::string TimedLinePrefix();

// Password values shorter than this are not masked by value in log lines and
// error texts: a one-letter password would star that letter in every word,
// and a value that short is not hidden by masking anyway. The commands that
// carry a password still show "<hidden>".
inline constexpr std::size_t kShortestMaskedPassword = 4;

} // namespace kestrun
