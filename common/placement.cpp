/*
 * Moves a form's placement numbers between an INI section and a FormPlacement. The Save routines
 * write them, and StorePlacementSection opens the settings file, making its folder first, and
 * writes one section. The Load routines read the numbers back, or centre the form when nothing is
 * stored. The Form variants only build the section name from the form's name and pass it on.
 */
#include "common/placement.h"

#include "common/inifile.h"
#include "common/paths.h"

#include <filesystem>
#include <system_error>

namespace kestrun {

std::string FormPlacementSection(std::string_view formName) { return "frm:" + std::string(formName); }

void SavePlacementSection(TIniFile &ini, std::string_view section, const FormPlacement &placement)
{
    if (placement.state != kStateMaximised) {
        ini.WriteInteger(section, "Width", placement.width);
        ini.WriteInteger(section, "Height", placement.height);
        ini.WriteInteger(section, "Left", placement.left);
        ini.WriteInteger(section, "Top", placement.top);
    }
    ini.WriteInteger(section, "State", placement.state);
}

void SaveFormPlacement(TIniFile &ini, std::string_view formName, const FormPlacement &placement)
{
    SavePlacementSection(ini, FormPlacementSection(formName), placement);
}

bool StorePlacementSection(const std::string &fileName, std::string_view section, const FormPlacement &placement,
                           std::string &reason)
{
    // A bare file name gives an empty folder, so nothing is made and the file is opened where the
    // name points.
    const std::string folder = ExtractFileDir(fileName);
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    // The error stays clear when no folder was asked for, and an existing folder is no error for
    // create_directories.
    if (error) {
        reason = "Cannot make the folder " + folder + ": " + error.message();
        return false;
    }
    // Any IniFileError raised while the file is opened or written becomes the reason instead of
    // leaving this routine.
    try {
        TIniFile ini(fileName);
        SavePlacementSection(ini, section, placement);
    } catch (const IniFileError &e) {
        reason = e.what();
        return false;
    }
    return true;
}

PlacementLoad LoadPlacementSection(const TIniFile &ini, std::string_view section, FormPlacement &placement, bool centre,
                                   int screenWidth, int screenHeight)
{
    // Only a non-empty Width marks the section as stored; any other key that is missing keeps the
    // value the form had on entry.
    if (!ini.ReadString(section, "Width", "").empty()) {
        placement.width = ini.ReadInteger(section, "Width", placement.width);
        placement.height = ini.ReadInteger(section, "Height", placement.height);
        placement.left = ini.ReadInteger(section, "Left", placement.left);
        placement.top = ini.ReadInteger(section, "Top", placement.top);
        placement.state = ini.ReadInteger(section, "State", placement.state);
        return PlacementLoad::Loaded;
    }
    if (!centre)
        return PlacementLoad::Unchanged;
    // Example: on a 1920x1080 screen an 800x600 form gets left 960-400=560 and top 540-300=240.
    placement.left = screenWidth / 2 - placement.width / 2;
    placement.top = screenHeight / 2 - placement.height / 2;
    // If either side would be negative, both go to 0. A 2000-wide form on a 1920 screen gets left
    // -40, so it ends at 0,0 even though its top fits.
    if (placement.left < 0 || placement.top < 0) {
        placement.left = 0;
        placement.top = 0;
    }
    return PlacementLoad::Centred;
}

PlacementLoad LoadFormPlacement(const TIniFile &ini, std::string_view formName, FormPlacement &placement, bool centre,
                                int screenWidth, int screenHeight)
{
    return LoadPlacementSection(ini, FormPlacementSection(formName), placement, centre, screenWidth, screenHeight);
}

} // namespace kestrun
