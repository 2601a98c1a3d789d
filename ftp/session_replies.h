#pragma once
// How the session reads the reply to a raw command.
#include <string_view>

namespace kestrun {

// The code of a raw command's reply as the session reports it: the number
// before the first blank of the last reply line (0 when there is no blank or
// no number there, as in "250-text"), or -1 for a reply of class 4 or 5.
int LiteralReplyCode(std::string_view lastResponse);

// A server that does not know a command answers 500 or 502; any other
// refusal (550 for a missing file, 501 for a bad argument) concerns this one
// request and says nothing about the command.
bool MeansNotSupported(int replyCode);

} // namespace kestrun
