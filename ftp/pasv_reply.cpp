/*
 * Finds the first "(" of the reply, reads six comma-separated decimal numbers ending at ")", and
 * builds a dotted IPv4 address from the first four and a port from the last two.
 */
#include "ftp/pasv_reply.h"

#include <array>

namespace kestrun {

std::optional<PasvEndpoint> ParsePasvReply(const std::string &reply)
{
    const std::size_t open = reply.find('(');
    if (open == std::string::npos)
        return std::nullopt;
    std::array<unsigned, 6> numbers{};
    std::size_t at = open + 1;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        while (at < reply.size() && reply[at] == ' ')
            ++at;
        unsigned value = 0;
        std::size_t digits = 0;
        while (at < reply.size() && reply[at] >= '0' && reply[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(reply[at] - '0');
            // Checking after each digit stops at 256 before the value can grow further, so "256"
            // and "1000" fail.
            if (value > 255)
                return std::nullopt;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        while (at < reply.size() && reply[at] == ' ')
            ++at;
        // Numbers one to five end at a comma, the sixth at ")"; blanks around a number are allowed
        // and text after ")" is ignored.
        const char expected = i + 1 < numbers.size() ? ',' : ')';
        if (at >= reply.size() || reply[at] != expected)
            return std::nullopt;
        ++at;
        numbers[i] = value;
    }
    PasvEndpoint endpoint;
    // The address is written from the values read, so a part given as "010" appears as "10".
    endpoint.address = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
        std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    // High byte times 256 plus low byte: "4,1" gives port 1025.
    endpoint.port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    return endpoint;
}

} // namespace kestrun
