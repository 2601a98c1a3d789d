#pragma once
// Window placement kept in an INI file: the section "frm:" + the form's name
// with the integer keys Width, Height (client size), Left, Top and State
// (0 normal, 1 minimised, 2 maximised). The window side stays with the
// caller; these routines only move the numbers.
#include <string>
#include <string_view>

namespace kestrun {

class TIniFile;

struct FormPlacement
{
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int state = 0;
};

enum class PlacementLoad {
    Loaded,   // read from the file: apply size, position and (if changed) state
    Centred,  // nothing stored; left and top now centre the form on the screen
    Unchanged // nothing stored and no centring asked for
};

constexpr int kStateMaximised = 2;

std::string FormPlacementSection(std::string_view formName);

// Size and position are kept only for a window that is not maximised, so a
// maximised window comes back at its last normal place; the state always.
void SavePlacementSection(TIniFile &ini, std::string_view section, const FormPlacement &placement);
void SaveFormPlacement(TIniFile &ini, std::string_view formName, const FormPlacement &placement);

// Stores a place in the settings file `fileName`, making the file's folder
// first: on a new account the settings folder does not exist yet. False
// with the reason when the place could not be stored.
bool StorePlacementSection(const std::string &fileName, std::string_view section, const FormPlacement &placement,
                           std::string &reason);

// `placement` holds the form's current values on entry (the defaults of the
// keys) and the values to apply on return.
PlacementLoad LoadPlacementSection(const TIniFile &ini, std::string_view section, FormPlacement &placement, bool centre,
                                   int screenWidth, int screenHeight);
PlacementLoad LoadFormPlacement(const TIniFile &ini, std::string_view formName, FormPlacement &placement, bool centre,
                                int screenWidth, int screenHeight);

} // namespace kestrun
