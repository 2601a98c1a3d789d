#pragma once
// Sounds a script plays.
#include <string_view>

namespace kestrun {

// Starts playing a sound file in the background and returns at once. A
// missing player or file is ignored, as a failed sound is not worth a line.
void PlaySoundFile(std::string_view fileName);

} // namespace kestrun
