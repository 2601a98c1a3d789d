#pragma once
// Recipient entries as scripts write them: "Name <address>", "<address>",
// "address Name" or "Name address", possibly with "|" between alternatives.
#include <string>
#include <string_view>

namespace kestrun {

std::string ExtractMailName(std::string_view entry);
std::string ExtractMailAddress(std::string_view entry);

} // namespace kestrun
