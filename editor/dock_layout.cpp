/*
 * Writes and reads one item's dock placement as a section of an INI settings file, and pulls a
 * floating position that lies off the current screen back onto it.
 */
#include "editor/dock_layout.h"

#include "common/inifile.h"

namespace kestrun {

void SaveDockPlacement(TIniFile &ini, const std::string &item, const TDockPlacement &placement)
{
    // An empty dock name is saved as kFloating, so the key always holds a value.
    ini.WriteString(item, "Dock", placement.Dock.empty() ? kFloating : placement.Dock);
    ini.WriteString(item, "LastDock", placement.LastDock.empty() ? kFloating : placement.LastDock);
    ini.WriteInteger(item, "DockPos", placement.DockPos);
    ini.WriteInteger(item, "DockRow", placement.DockRow);
    ini.WriteInteger(item, "FloatPosition_X", placement.FloatX);
    ini.WriteInteger(item, "FloatPosition_Y", placement.FloatY);
    // A width of 0 or less writes nothing, leaving any Width key already in the section as it was.
    if (placement.Width > 0)
        ini.WriteInteger(item, "Width", placement.Width);
}

void LoadDockPlacement(const TIniFile &ini, const std::string &item, TDockPlacement &placement, int width, int height,
                       int screenWidth, int screenHeight)
{
    // Each read falls back to the value already in `placement`, so a missing key keeps the
    // default.
    placement.Dock = ini.ReadString(item, "Dock", placement.Dock);
    placement.LastDock = ini.ReadString(item, "LastDock", placement.LastDock);
    placement.DockPos = ini.ReadInteger(item, "DockPos", placement.DockPos);
    placement.DockRow = ini.ReadInteger(item, "DockRow", placement.DockRow);
    placement.FloatX = ini.ReadInteger(item, "FloatPosition_X", placement.FloatX);
    placement.FloatY = ini.ReadInteger(item, "FloatPosition_Y", placement.FloatY);
    // A width from another screen is kept: the dock gives it up to what fits.
    const int docked = ini.ReadInteger(item, "Width", placement.Width);
    if (docked > 0)
        placement.Width = docked;
    // Example: FloatX 1800 saved on a wider screen, loaded with screenWidth 1280 and width 300,
    // gives FloatX 980. FloatY is reset as well even when only X was out of range.
    if (placement.FloatX > screenWidth || placement.FloatY > screenHeight) {
        placement.FloatX = screenWidth - width;
        placement.FloatY = screenHeight - height;
    }
}

} // namespace kestrun
