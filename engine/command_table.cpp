/*
 * Keeps one handler slot per command code in a static array that registration writes and
 * FindCommandHandler reads; a slot nobody registered holds nullptr.
 */
#include "engine/command_table.h"

#include <array>
#include <stdexcept>

namespace kestrun {

namespace {

// A function-local static is built on first call, so registration works whatever order static
// initializers run in.
std::array<TCommandHandler, kKeywordCount> &table()
{
    static std::array<TCommandHandler, kKeywordCount> handlers{};
    return handlers;
}

} // namespace

TCommandHandler RegisterCommand(TCommandCode code, TCommandHandler handler)
{
    // Registering an out-of-range code throws, while looking one up answers nullptr.
    if (code >= kKeywordCount)
        throw std::out_of_range("command code out of range: " + std::to_string(code));
    TCommandHandler previous = table()[code];
    table()[code] = handler;
    return previous;
}

void RegisterCommands(std::span<const TCommandEntry> entries)
{
    for (const TCommandEntry &entry : entries)
        RegisterCommand(entry.Code, entry.Handler);
}

TCommandHandler FindCommandHandler(TCommandCode code) { return code < kKeywordCount ? table()[code] : nullptr; }

} // namespace kestrun
