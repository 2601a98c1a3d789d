#pragma once
// Sounds a script plays.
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

} // namespace kestrun
