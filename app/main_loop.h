// The show's main loop: RunShow draws DrawShowFrame (timeline.h) against the
// millisecond clock, until the window closes or the first frame at or past
// SHOW_LENGTH_MS has been shown, and applies the player's requests.
#pragma once

#include <cstdint>

struct PlayerState;

// How the player runs the loop; the defaults are the show as it always runs.
struct ShowRunOptions {
  uint32_t start = 0;  // show time of the first frame; the carried state is
                       // set as at that time (SeekShowState at SHOW_STEP_FPS)
  bool loop = false;   // after the frame that reaches the end, back to 0
  // Called after each frame is drawn, before it is shown (the stats overlay).
  void (*after_frame)(uint32_t t) = nullptr;
  // Called after after_frame, before the frame is shown: drawing over the
  // frame and work between two frames (the file watcher's reloads).
  void (*between_frames)(uint32_t t) = nullptr;
  // Called when a loop goes back to show time 0 (the music restarts there).
  void (*on_restart)() = nullptr;
  // The player's pause and seek requests, applied before each frame (none:
  // the show runs by the clock alone). A seek sets the carried state as at
  // its time; a pause seeks to the time shown, and every frame while paused
  // draws that time from the same carried state, as a single render does.
  PlayerState* player = nullptr;
  // Called once before the first frame, after a seek (paused or not) and on
  // resume (paused false) with the show time the picture goes on from, just
  // before its clock starts: the music follows it.
  void (*on_seek)(uint32_t t, bool paused) = nullptr;
  // The start-up's work left for the first window (ShowStartupStep): called
  // before each frame of the first window after the first frame, one step of
  // about a frame's work each, until it returns false (nothing left). A run
  // that starts in, or moves to, another window before then runs the rest at
  // once, before that window's frame (or before the clock starts).
  bool (*start_step)() = nullptr;
  // Asked before each such step of the first window's frames: true holds
  // it for a later frame (the steps that run at once never wait).
  bool (*start_step_held)() = nullptr;
};

// The main loop; clock() gives unsigned milliseconds (SDL_GetTicks by default).
void RunShow(uint32_t (*clock)() = nullptr, const ShowRunOptions& options = {});
