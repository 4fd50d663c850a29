// The player's controls. See player.h.
#include "player.h"

#include "GL.h"
#include "font.h"

#include <algorithm>
#include <cstdio>

PlayerState Player;

void ResetPlayer() { Player = PlayerState{}; }

namespace {

// The time the next key starts from: a seek already asked for, or the frame
// shown.
int64_t current_time() { return Player.seek >= 0 ? Player.seek : Player.shown; }

// Frame k of a 60 fps run just before (dir -1) or after (dir 1) show time t.
int64_t step_frame(int64_t t, int dir) {
  uint64_t k = static_cast<uint64_t>(t) * SHOW_STEP_FPS / 1000;  // ShowFrameTime(0, k) <= t, about
  while (k > 0 && ShowFrameTime(0, k, SHOW_STEP_FPS) > t) --k;
  while (ShowFrameTime(0, k + 1, SHOW_STEP_FPS) <= t) ++k;
  if (dir > 0) return ShowFrameTime(0, k + 1, SHOW_STEP_FPS);
  if (ShowFrameTime(0, k, SHOW_STEP_FPS) < t) return ShowFrameTime(0, k, SHOW_STEP_FPS);
  return k > 0 ? ShowFrameTime(0, k - 1, SHOW_STEP_FPS) : 0;
}

}  // namespace

void PlayerSeek(int64_t t) { Player.seek = std::clamp<int64_t>(t, 0, SHOW_LENGTH_MS - 1); }

bool PlayerKey(SDL_Keycode key, bool repeat, uint32_t now) {
  const int64_t t = current_time();
  const int window = ShowWindowAt(static_cast<uint32_t>(t));
  switch (key) {
    case SDLK_SPACE:
      if (repeat) return true;
      Player.toggle_pause = !Player.toggle_pause;
      break;
    case SDLK_LEFT: PlayerSeek(t - PLAYER_SEEK_MS); break;
    case SDLK_RIGHT: PlayerSeek(t + PLAYER_SEEK_MS); break;
    case SDLK_PAGEUP: PlayerSeek(window > 1 ? SHOW_WINDOW_START[window - 2] : 0); break;
    case SDLK_PAGEDOWN:
      if (window < static_cast<int>(SHOW_WINDOW_START.size())) PlayerSeek(SHOW_WINDOW_START[window]);
      break;
    case SDLK_HOME: PlayerSeek(0); break;
    case SDLK_COMMA:
    case SDLK_PERIOD:
      // Steps belong to the paused picture (or to one that a pending request
      // pauses); playing, the status line says why nothing moves.
      if (Player.paused != Player.toggle_pause) PlayerSeek(step_frame(t, key == SDLK_PERIOD ? 1 : -1));
      break;
    default: return false;
  }
  Player.status_until = now + PLAYER_STATUS_MS;
  return true;
}

std::string PlayerStatusText(uint32_t t, bool paused) {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%03u s  window %d  %s", t / 1000, t % 1000, ShowWindowAt(t),
                paused ? "paused" : "playing");
  return text;
}

void DrawPlayerStatus(uint32_t t, uint32_t now) {
  if (static_cast<int32_t>(Player.status_until - now) <= 0) return;
  DrawScreenText(PlayerStatusText(t, Player.paused), false, 0.01f, 0.03f);
}
