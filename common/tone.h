#pragma once
// A beep: a short sine tone played through the sound player of
// PlaySoundFile, as the machine has no beeper a program may drive.
#include <string>

namespace kestrun {

// A mono 16-bit PCM WAV file of `ms` milliseconds of a sine at `hertz`
// (clamped to 37..32767, the range a beep accepts), with a short fade at both
// ends so it does not click.
std::string ToneWave(int hertz, int ms);

// Plays the tone and returns when the player is done (at most a second
// beyond the tone). Without a player nothing sounds.
void PlayTone(int hertz, int ms);

} // namespace kestrun
