#pragma once
// Small services of the machine that every folder may ask for: sound, the
// desktop's "open", dial-up networking and the system folders.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// Starts playing a sound file in the background and returns at once. A
// missing player or file is ignored, as a failed sound is not worth a line.
void PlaySoundFile(std::string_view fileName);

// The player PlaySoundFile uses and its arguments before the file name;
// empty when none is installed.
std::vector<std::string> SoundPlayerCommand();

// Opens a file, folder or address with the desktop's default application
// (xdg-open). Pending events run before and after, and while the opener
// works. True when the opener reported success, or still runs after a few
// seconds (it then hands over to the application it started).
bool ShellOpenFile(std::string_view path);

// Dial-up networking as the platform layer offers it. Without one the machine
// counts as connected.
class TDialUp
{
public:
    virtual ~TDialUp() = default;
    virtual bool Installed() const = 0;
    // Whether an active dial-up connection exists.
    virtual bool HasActiveConnection() const = 0;
};

// The one dial-up object of the program; empty when dial-up is not available.
std::shared_ptr<TDialUp> SharedDialUp();
void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp);

// False only when dial-up is installed and reports no active connection.
bool DialConnected();
bool DialUpInstalled();

// There is no Windows folder: empty. The system folder's nearest meaning is
// where the system's programs live: "/usr/bin".
std::string GetWindowsDir();
std::string GetSystemDir();

} // namespace kestrun
