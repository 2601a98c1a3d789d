#pragma once
// The variable commands: LET, the typed variable declarations, the automation
// statements and their relatives.

namespace kestrun {

// Registers the handlers of the variable commands.
void RegisterVariableCommands();

} // namespace kestrun
