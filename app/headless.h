// Drawing frames of the show outside the live show: qel-render, qel-capture
// and the frame benchmark open the show, seek, draw a frame and read its
// pixels through these few calls.
//
//   HeadlessOpen();                  // offscreen context, modules, assets; no audio
//   ShowSeek(t, fps);                // (timeline.h) particles as a run at fps has them
//   HeadlessDraw(t);                 // the show's frame at t, finished
//   HeadlessReadPixels(rgba);        // the picture (800 x 600) in RGBA, rows bottom to top
//   HeadlessReadPixels(bgra, HeadlessPixels::Bgra);  // the same bytes as BGRA
//   HeadlessClose();
//
// HeadlessOpen picks SDL's offscreen driver unless `window` asks for the
// show's own window on the display; with `show_dir` the base library and the
// content come from that show folder instead of the program's own. The
// start-up's failures end the process with their exit codes (ExitCode.h).
#pragma once

#include "window.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The bytes of one frame read: the picture's size, 4 bytes a pixel.
inline size_t HeadlessFrameBytes() { return static_cast<size_t>(PictureBytes()); }

// False only when `show_dir` is given and is not a folder that can be entered.
// Without `verbose` the start-up's report lines are left out of the log
// (QuietStartupLog, startup_log.h); warnings and errors still show.
bool HeadlessOpen(const char* show_dir = nullptr, bool window = false, bool verbose = true);
// DrawShowFrame(t), then the frame ended as the live show's buffer swap ends
// it (PumpMessages), so that llvmpipe does not keep its commands queued.
void HeadlessDraw(uint32_t t);
// The byte order of a read. BGRA is the drawable's own order, so llvmpipe
// copies its rows as they are; RGBA costs a swizzle of every pixel.
enum class HeadlessPixels { Rgba, Bgra };
// Waits for the frame and reads it; `pixels` holds HeadlessFrameBytes().
void HeadlessReadPixels(std::span<uint8_t> pixels, HeadlessPixels order = HeadlessPixels::Rgba);
void HeadlessClose();
