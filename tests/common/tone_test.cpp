// The beep's tone as a wave file.

#include "common/tone.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

TEST(Tone, IsAWaveOfTheRightLength)
{
    const std::string wave = ToneWave(440, 300);
    ASSERT_EQ(wave.size(), 44u + 22050 * 300 / 1000 * 2);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wave.substr(36, 4), "data");
    EXPECT_EQ(ToneWave(440, 0).size(), 44u);
}

} // namespace
} // namespace kestrun
