#include "engine/command_table.h"

#include <array>
#include <stdexcept>

namespace kestrun {

namespace {

std::array<TCommandHandler, kKeywordCount> &table()
{
    static std::array<TCommandHandler, kKeywordCount> handlers{};
    return handlers;
}

} // namespace

void RegisterCommand(TCommandCode code, TCommandHandler handler)
{
    if (code >= kKeywordCount)
        throw std::out_of_range("command code out of range: " + std::to_string(code));
    table()[code] = handler;
}

void RegisterCommands(std::initializer_list<TCommandCode> codes, TCommandHandler handler)
{
    for (TCommandCode code : codes)
        RegisterCommand(code, handler);
}

TCommandHandler FindCommandHandler(TCommandCode code) { return code < kKeywordCount ? table()[code] : nullptr; }

} // namespace kestrun
