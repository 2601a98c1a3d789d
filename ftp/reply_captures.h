#pragma once
// Values read out of accepted replies: sizes, quoted folder names, MD5
// digests, FEAT lines and MDTM time stamps.
#include "common/datetime.h"
#include "ftp/ftp_types.h"
#include "ftp/listing_words.h" // LeadingInteger

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun {

// The text after a reply's code and its separator.
std::string_view ReplyArgument(std::string_view line);

// The first double-quoted text after the code, each doubled quote inside
// read as one; empty when the argument does not start with a quote.
std::string QuotedReplyText(std::string_view line);

// "251 name digest" or "251 \"quoted name\" digest".
void ParseMd5Reply(std::string_view line, std::string &name, std::string &digest);

// One line of a FEAT reply: the flag it announces (0 for none); an MLST line
// also gives its fact list.
TFtpCapabilities FeatLineCapability(std::string_view line, std::string &mlstFacts);

// "yyyymmddhhnnss" with optional ".zzz": 0 for a text too short or a month
// or day out of range, -1 for a date or time that cannot be formed.
TDateTime ParseMdtmDate(std::string_view text);

} // namespace kestrun
