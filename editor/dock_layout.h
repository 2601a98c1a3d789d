#pragma once
// Where the toolbars and the debug tool windows sit, kept in the settings
// file one section per item (its name): Dock (the dock's name, "<NA>" when
// floating), LastDock, DockPos, DockRow, FloatPosition_X, FloatPosition_Y,
// and for a tool window its docked Width.
// The docks keep their old names: Dock971 the toolbar area at the top,
// Dock972/Dock973 right, Dock974/Dock975 left, Dock976 top, Dock977 bottom.
#include <string>

namespace kestrun {

class TIniFile;

inline constexpr const char *kFloating = "<NA>";

struct TDockPlacement
{
    std::string Dock;
    std::string LastDock;
    int DockPos = 0;
    int DockRow = 0;
    int FloatX = 0;
    int FloatY = 0;
    int Width = 0; // a tool window's docked width (key Width); 0: none kept
};

void SaveDockPlacement(TIniFile &ini, const std::string &item, const TDockPlacement &placement);
// `placement` holds the item's defaults on entry. A floating corner beyond
// the screen (saved on a larger one) comes back as the screen's size less
// the item's.
void LoadDockPlacement(const TIniFile &ini, const std::string &item, TDockPlacement &placement, int width, int height,
                       int screenWidth, int screenHeight);

} // namespace kestrun
