#include "common/sound.h"

#include <gtest/gtest.h>

using namespace kestrun;

TEST(Sound, MissingFileIsIgnored)
{
    PlaySoundFile("");
    PlaySoundFile("/nonexistent/folder/sound.wav");
    SUCCEED();
}
