#pragma once
// The address and port a 227 reply announces for a passive data connection.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrun {

struct PasvEndpoint
{
    std::string address; // dotted IPv4, as the reply wrote it
    std::uint16_t port = 0;
};

// Reads "227 ... (h1,h2,h3,h4,p1,p2)": exactly six decimal numbers of 0 to
// 255 between the first "(" and the next ")". Anything else is no endpoint,
// so a garbled reply can never send a connection to a made-up port.
std::optional<PasvEndpoint> ParsePasvReply(const std::string &reply);

} // namespace kestrun
