#pragma once
// The variables set once when the engine is created, and the scan of the
// first script lines that the lifecycle acts on.

#include <string>
#include <vector>

namespace kestrun {

class TScriptKestrun;

// What the lifecycle does after InitialVariables: the skins named by
// LOADSKIN lines among the first 21 lines, in order, and whether a HIDEAPP
// line asks for a hidden run.
struct TStartScan
{
    std::vector<std::string> Skins;
    bool HideApp = false;
    bool SkinLoaded() const { return !Skins.empty(); }
};

TStartScan InitialVariables(TScriptKestrun &engine, const std::vector<std::string> &scriptLines);

} // namespace kestrun
