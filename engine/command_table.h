#pragma once
// The dispatch table: one handler per command code. Each family registers
// its handlers; a code nobody registered answers that the command is not
// available in this build.

#include "engine/keywords.h"

#include <span>

namespace kestrun {

class TScriptKestrun;
struct TExecContext;

using TCommandHandler = void (*)(TScriptKestrun &engine, TExecContext &ctx);

// One row of a family's table: a family keeps its rows in a constant array
// and registers them all at once.
struct TCommandEntry
{
    TCommandCode Code;
    TCommandHandler Handler;
};

void RegisterCommands(std::span<const TCommandEntry> entries);
// One slot; returns the handler it replaces (tests borrow a slot this way).
TCommandHandler RegisterCommand(TCommandCode code, TCommandHandler handler);
// The handler of a code, or nullptr when none is registered.
TCommandHandler FindCommandHandler(TCommandCode code);

// The families that live in the engine folder. Safe to call more than once.
void RegisterEngineCommands();

} // namespace kestrun
