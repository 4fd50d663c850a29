// The show's main loop. See main_loop.h.
#include "main_loop.h"

#include "player.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

namespace {

// The show time a run has reached: `anchor_time` at clock reading
// `anchor_ticks`, advancing with the clock unless paused.
struct RunClock {
  uint32_t (*clock)();
  uint32_t anchor_time;
  uint32_t anchor_ticks;
};

// Applies what the player asked for since the last frame: a pause, a
// resume, a seek. The carried state of a paused frame is kept so that every
// redraw of it starts from the same state.
void apply_player_requests(PlayerState& p, RunClock& c, const ShowRunOptions& options) {
  if (p.toggle_pause) {
    p.toggle_pause = false;
    if (!p.paused) {
      p.paused = true;
      // The picture stops where its clock is now (the music too), and the
      // paused frame is the one a single render of that time draws.
      if (p.seek < 0) p.seek = static_cast<uint32_t>(c.clock() - c.anchor_ticks + c.anchor_time);
    } else {
      p.paused = false;
      if (p.seek < 0) {
        c.anchor_ticks = c.clock();
        if (options.on_seek) options.on_seek(c.anchor_time, false);
      }
    }
  }
  if (p.seek >= 0) {
    const uint32_t t = static_cast<uint32_t>(std::min<int64_t>(p.seek, SHOW_LENGTH_MS - 1));
    p.seek = -1;
    // Silent while the state is set: stepping the particle windows takes a
    // while, and the music must not run ahead of the picture meanwhile.
    if (options.on_seek) options.on_seek(t, true);
    SeekShowState(t, SHOW_STEP_FPS);
    if (p.paused) p.paused_state = SaveShowState();
    c.anchor_time = t;
    c.anchor_ticks = c.clock();
    if (options.on_seek) options.on_seek(t, p.paused);
  }
}

}  // namespace

void RunShow(uint32_t (*clock)(), const ShowRunOptions& options) {
  RunClock c{clock ? clock : SDL_GetTicks, options.start, 0};
  PlayerState* player = options.player;
  bool (*step)() = options.start_step;
  auto steps_rest = [&] {
    while (step && step()) {
    }
    step = nullptr;
  };
  if (ShowWindowAt(c.anchor_time) != 1) steps_rest();
  if (c.anchor_time > 0) SeekShowState(c.anchor_time, SHOW_STEP_FPS);
  if (player && player->paused) player->paused_state = SaveShowState();
  if (options.on_seek) options.on_seek(c.anchor_time, player && player->paused);
  c.anchor_ticks = c.clock();
  uint32_t t = 0;
  bool done = false;
  bool shown_first = false;
  // The test uses the t of the previous frame: the frame that first reaches
  // the end is still drawn and shown.
  while (!done && (t < SHOW_LENGTH_MS || options.loop)) {
    if (t >= SHOW_LENGTH_MS) {
      SeekShowState(0, SHOW_STEP_FPS);
      if (options.on_restart) options.on_restart();
      c.anchor_ticks = c.clock();
      c.anchor_time = 0;
    }
    if (player) apply_player_requests(*player, c, options);
    auto frame_time = [&] {
      return player && player->paused ? c.anchor_time : c.clock() - c.anchor_ticks + c.anchor_time;
    };
    t = frame_time();
    if (step) {
      // From the second frame on: the first is shown as soon as it can be.
      if (ShowWindowAt(t) != 1)
        steps_rest();
      else if (shown_first && !(options.start_step_held && options.start_step_held()) && !step())
        step = nullptr;
      t = frame_time();
    }
    if (player && player->paused) RestoreShowState(player->paused_state);
    DrawShowFrame(t);
    shown_first = true;
    if (player) player->shown = t;
    if (options.after_frame) options.after_frame(t);
    if (options.between_frames) options.between_frames(t);
    done = PumpMessages();
  }
}
