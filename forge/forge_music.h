// The show's music: renders the score of forge_score.h with a small
// synthesiser (drums, bass, pads, plucks, lead, bells, delay and reverb)
// into 158.88 s of stereo at 44.1 kHz, and writes it as Ogg Vorbis.
#pragma once

#include "forge_score.h"

#include <filesystem>
#include <vector>

inline constexpr int FORGE_SAMPLE_RATE = 44100;
// Peak level of the rendered mix before encoding (about -4.4 dBFS), leaving
// room for the encoder's overshoot below -1 dBFS.
inline constexpr float FORGE_MUSIC_PEAK = 0.6f;

// Interleaved stereo samples of the whole track, normalised to
// FORGE_MUSIC_PEAK. Deterministic.
std::vector<float> ForgeRenderMusic(const ForgeScore& score);

// Writes interleaved stereo samples as Ogg Vorbis (blocks of 4096 frames),
// with a fixed stream serial number so that the file is the same on every
// run. Throws std::runtime_error naming the file on failure.
void ForgeWriteOgg(const std::vector<float>& stereo, const std::filesystem::path& file);
