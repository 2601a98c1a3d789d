// Registration of the command families that live in the engine folder.

#include "engine/command_table.h"
#include "engine/variable_commands.h"

namespace kestrun {

void RegisterLoopCommands();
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
