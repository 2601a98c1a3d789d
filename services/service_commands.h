#pragma once
// Registration of the command families that live in the services folder.
// The programs call RegisterServiceCommands once at start-up.

namespace kestrun {

// Every services family. Safe to call more than once.
void RegisterServiceCommands();

// The run-window commands (window_commands.cpp).
void RegisterWindowCommands();

} // namespace kestrun
