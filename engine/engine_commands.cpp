// Registration of the command families that live in the engine folder.

#include "engine/command_table.h"

namespace kestrun {

void RegisterLoopCommands();
void RegisterVariableCommands();
void RegisterControlFlowCommands();

void RegisterEngineCommands()
{
    static const bool registered = [] {
        RegisterLoopCommands();
        RegisterVariableCommands();
        RegisterControlFlowCommands();
        return true;
    }();
    (void)registered;
}

} // namespace kestrun
