#include "common/tone.h"

#include "common/files.h"
#include "common/sound.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace kestrun {

namespace {

constexpr int kSampleRate = 22050;

void PutLE(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::string ToneWave(int hertz, int ms)
{
    const int frequency = std::clamp(hertz, 37, 32767);
    const uint32_t samples = static_cast<uint32_t>(std::max(ms, 0)) * kSampleRate / 1000;
    const uint32_t dataBytes = samples * 2;
    std::string wave;
    wave.reserve(44 + dataBytes);
    wave += "RIFF";
    PutLE(wave, 36 + dataBytes, 4);
    wave += "WAVEfmt ";
    PutLE(wave, 16, 4);
    PutLE(wave, 1, 2); // PCM
    PutLE(wave, 1, 2); // mono
    PutLE(wave, kSampleRate, 4);
    PutLE(wave, kSampleRate * 2, 4);
    PutLE(wave, 2, 2);
    PutLE(wave, 16, 2);
    wave += "data";
    PutLE(wave, dataBytes, 4);
    const uint32_t fade = std::min<uint32_t>(samples / 2, kSampleRate / 200);
    for (uint32_t i = 0; i < samples; ++i) {
        double gain = 0.5;
        if (fade > 0)
            gain *= std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(samples - 1 - i) / fade});
        const double value = gain * std::sin(2.0 * std::numbers::pi * frequency * i / kSampleRate);
        PutLE(wave, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))), 2);
    }
    return wave;
}

void PlayTone(int hertz, int ms)
{
    const std::vector<std::string> command = SoundPlayerCommand();
    if (command.empty())
        return;
    const std::string file = MakeTempFileName();
    if (file.empty())
        return;
    if (WriteFileAtomically(file, ToneWave(hertz, ms))) {
        QStringList arguments;
        for (std::size_t i = 1; i < command.size(); ++i)
            arguments << QString::fromStdString(command[i]);
        arguments << QString::fromLocal8Bit(file);
        QProcess player;
        player.setStandardOutputFile(QProcess::nullDevice());
        player.setStandardErrorFile(QProcess::nullDevice());
        player.start(QString::fromStdString(command[0]), arguments);
        if (player.waitForStarted(1000) && !player.waitForFinished(ms + 1000)) {
            player.kill();
            player.waitForFinished(1000);
        }
    }
    std::remove(file.c_str());
}

} // namespace kestrun
