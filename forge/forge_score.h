// The show's music as a score, shared by the synthesiser and the flash
// overlay so that the picture flashes exactly where the drums hit.
//
// Time grid: one step is a sixteenth note of 120 ms (125 beats per minute),
// which is also one time unit of the "hitflash" overlay (drawn at t / 120),
// so every drum hit falls on a whole overlay key frame. The arrangement has
// one section per time window of the show; a section begins at its
// window's start time, to the sample.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr double FORGE_STEP_MS = 120.0;
inline constexpr int FORGE_STEPS_PER_BAR = 16;
inline constexpr double FORGE_SHOW_SECONDS = 158.88;

enum class ForgeInstrument : uint8_t {
  Kick,
  Snare,
  HatClosed,
  HatOpen,
  Clap,
  Crash,
  Boom,    // low impact for big moments
  Riser,   // noise swell into a section change
  Bass,
  Pad,
  Pluck,
  Lead,
  Bell,
  Tick,    // metallic click of the gears section
};

struct ForgeNote {
  double start;       // seconds
  double length;      // seconds (held part; the release follows)
  ForgeInstrument instrument;
  float pitch;        // MIDI note number (drums ignore it)
  float velocity;     // 0..1
  float pan;          // -1 left .. 1 right
};

// A flash of the "hitflash" overlay: at overlay frame `step`, brightness
// 0..255 added over the picture.
struct ForgeFlash {
  int step;
  int level;
};

struct ForgeScore {
  std::vector<ForgeNote> notes;
  std::vector<ForgeFlash> flashes;  // ascending steps, one per step at most
};

// 1..8: the section (time window) that contains time `ms`.
int ForgeSectionAt(double ms);

ForgeScore ForgeBuildScore();
