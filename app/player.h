// The player's controls (qel --controls): pause, seek and step, as one plain
// record that the keys write and the main loop reads.
//
// Keys ask; the main loop (RunShow) acts before its next frame: a seek sets
// the show's carried state as at the new time (SeekShowState), a pause seeks
// to the time shown and keeps that state for every redraw, a resume goes on
// from the paused time. Anything else that must put the show at a time (a
// reload of the content, for example) asks the same way: PlayerSeek with
// Player.shown.
//
//   Space               pause / resume (picture and music together)
//   Left, Right         5 s back, forward
//   Page Up, Page Down  start of the previous, next time window
//   Home                show time 0
//   comma, period       one 60 fps frame back, forward (while paused)
//
// Times are clamped to the show (0 to SHOW_LENGTH_MS - 1). After each of
// these keys a one-line status (show time, time window, paused) shows for
// PLAYER_STATUS_MS.
#pragma once

#include "timeline.h"

#include <SDL.h>

#include <cstdint>
#include <string>

inline constexpr uint32_t PLAYER_SEEK_MS = 5000;
inline constexpr uint32_t PLAYER_STATUS_MS = 2000;

struct PlayerState {
  bool paused = false;
  bool toggle_pause = false;  // request: pause or resume before the next frame
  int64_t seek = -1;          // request: show time to go to before the next frame, -1 none
  uint32_t shown = 0;         // show time of the frame drawn last
  uint32_t status_until = 0;  // clock reading (ms) until which the status line shows
  ShowCarriedState paused_state;  // what every redraw of the paused frame starts from
};
// The player module's state; ResetPlayer puts the member initialisers back.
extern PlayerState Player;
void ResetPlayer();

// Asks for show time t (clamped to the show) before the next frame.
void PlayerSeek(int64_t t);
// Handles one key press at clock reading `now` (ms): true when it was a
// control key. Held keys repeat seeks and steps, not the pause.
bool PlayerKey(SDL_Keycode key, bool repeat, uint32_t now);
// "12.345 s  window 2  paused" for show time t.
std::string PlayerStatusText(uint32_t t, bool paused);
// The status line at the bottom left while it is due, in the bitmap font;
// needs the state the end of a frame leaves.
void DrawPlayerStatus(uint32_t t, uint32_t now);
