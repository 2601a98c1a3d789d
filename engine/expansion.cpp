// Line expansion: variable references, built-in functions, escapes.

#include "engine/script_engine.h"

namespace kestrun {

std::string TScriptKestrun::ExpandRound(const std::string &line) { return line; }

} // namespace kestrun
