#pragma once
// The dispatch table: one handler per command code. Each family registers
// its handlers; a code nobody registered answers that the command is not
// available in this build.

#include "engine/keywords.h"

#include <initializer_list>

namespace kestrun {

class TScriptKestrun;
struct TExecContext;

using TCommandHandler = void (*)(TScriptKestrun &engine, TExecContext &ctx);

void RegisterCommand(TCommandCode code, TCommandHandler handler);
void RegisterCommands(std::initializer_list<TCommandCode> codes, TCommandHandler handler);
// The handler of a code, or nullptr when none is registered.
TCommandHandler FindCommandHandler(TCommandCode code);

// The families that live in the engine folder. Safe to call more than once.
void RegisterEngineCommands();

} // namespace kestrun
