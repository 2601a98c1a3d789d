#pragma once
// The commands of the variables family: the declaring commands, LET and
// LETHIDDEN, HIDEVARIABLE, the switches, REFRESHIPLIST and automation
// statements on object variables.

namespace kestrun {

// Registers the handlers of the variable commands.
void RegisterVariableCommands();

} // namespace kestrun
