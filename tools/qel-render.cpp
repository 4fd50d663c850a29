// qel-render: renders frames of the show without a display.
//
//   qel-render --at MS [--at MS ...] -o OUT
//
// Runs the show's start-up and asset loading in an 800 x 600 context on SDL's
// offscreen driver (no audio), then draws the frame at each requested show
// time, in the order given, and writes it as a PNG: OUT itself for one time,
// OUT/frame-MS.png for several.
#include "Base.h"
#include "GL.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool write_frame(const std::string& path) {
  std::vector<unsigned char> pixels(static_cast<size_t>(DEMO_WIDTH) * DEMO_HEIGHT * 4);
  GLFINISH();
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(0, 0, DEMO_WIDTH, DEMO_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom to top; PNG rows top to bottom. The alpha channel is
  // not part of the picture.
  std::vector<unsigned char> rgb(static_cast<size_t>(DEMO_WIDTH) * DEMO_HEIGHT * 3);
  for (int y = 0; y < DEMO_HEIGHT; ++y)
    for (int x = 0; x < DEMO_WIDTH; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * DEMO_WIDTH + x) * 3 + c] =
            pixels[(static_cast<size_t>(DEMO_HEIGHT - 1 - y) * DEMO_WIDTH + x) * 4 + c];
  return stbi_write_png(path.c_str(), DEMO_WIDTH, DEMO_HEIGHT, 3, rgb.data(), DEMO_WIDTH * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qel-render: renders frames of the show to PNG without a display"};
  std::vector<int64_t> times;
  std::string out;
  app.add_option("--at", times, "show time in milliseconds (repeatable)")
      ->required()
      ->check(CLI::Range(int64_t{0}, int64_t{UINT32_MAX}));
  app.add_option("-o,--output", out, "PNG file for one time, folder for several")->required();
  CLI11_PARSE(app, argc, argv);

  // Paths given on the command line are relative to where we were started;
  // the show itself changes into its own folder.
  fs::path target = fs::absolute(out);
  if (times.size() > 1) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
      std::fprintf(stderr, "qel-render: cannot create %s: %s\n", target.c_str(), ec.message().c_str());
      return 1;
    }
  } else if (target.has_parent_path() && !fs::is_directory(target.parent_path())) {
    std::fprintf(stderr, "qel-render: no such folder: %s\n", target.parent_path().c_str());
    return 1;
  }

  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  ShowModulesInit();
  ShowStartup(false);

  int status = 0;
  for (int64_t ms : times) {
    const auto t = static_cast<uint32_t>(ms);
    DrawShowFrame(t);
    fs::path file = times.size() > 1 ? target / ("frame-" + std::to_string(ms) + ".png") : target;
    if (!write_frame(file.string())) {
      std::fprintf(stderr, "qel-render: cannot write %s\n", file.c_str());
      status = 1;
    }
  }
  DestroyDemoWindow();
  return status;
}
