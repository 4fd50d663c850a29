// qel-render: renders frames of the show without a display.
//
//   qel-render --at MS [--at MS ...] -o OUT
//   qel-render --scene FILE.vnt --frame F [--frame F ...] -o OUT [--textures DIR]
//   qel-render --scene FILE --turntable N -o DIR [--textures DIR]
//   (any of them with -v: the start-up's log lines too, and with --size WxH
//   the frames drawn natively at that size instead of 800 x 600)
//
// Runs the show's start-up and asset loading in a context of the picture's
// size (800 x 600, or --size: 4:3, both sides even, 320 x 240 to 7680 x
// 5760) on SDL's offscreen driver (no audio), then draws the frame at each
// requested show
// time (0 to 158879; others are usage errors), in the order given, and
// writes it as a PNG: OUT itself for one time, OUT/frame-MS.png for several.
// An OUT that ends in "/" is a folder for one frame as well
// (OUT/frame-MS.png); a folder that does not exist is made.
//
// Each frame is drawn as a 60 fps capture has it: the particle windows are
// stepped from their start at that rate (ShowSeek) before the frame is drawn,
// so a frame shows the trails a viewer sees and does not depend on the other
// times requested.
//
// With --scene it draws one scene file alone instead of the show: the show's
// clear colour, RenderScene at each frame (key-frame units, fractions
// allowed), no overlays; textures come from --textures (default: the
// "textures" folder beside the scene file, or one level up as in the show's
// folder); several frames, or one into a folder, go to OUT/frame-F.png. FILE may also be a glTF 2.0 or OBJ model, imported in
// memory as qel-view does.
//
// With --turntable N it draws N frames of the orbit camera of qel-view
// turning once about the scene at scene frame 0, DIR/frame-0000.png on:
// frame 0 is the viewer's framed first view (the whole scene, seen from
// where the scene's camera stands), frame k turned k/N of a full turn about
// the vertical axis.
//
// Exit codes (ExitCode.h): 0 done; 1 an output file or folder cannot be
// written (OutputFailed); 2 a bad command line (ToolUsage); 4 the offscreen
// window or its context cannot be made (WindowFailed); 5 a scene or model,
// or an asset of the show, that cannot be read (BadAsset); 6 out of memory
// (OutOfMemory).
#include "Base.h"
#include "ExitCode.h"
#include "OutputFile.h"
#include "GL.h"
#include "InputError.h"
#include "framebuffer.h"
#include "headless.h"
#include "picture.h"
#include "render.h"
#include "scene.h"
#include "settings.h"
#include "startup.h"
#include "show_time.h"
#include "startup_log.h"
#include "texture.h"
#include "timeline.h"
#include "viewer.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// -v: the start-up's report lines too.
bool Verbose = false;

bool write_frame(const std::string& path) {
  std::vector<unsigned char> pixels(HeadlessFrameBytes());
  HeadlessReadPixels(pixels);
  // GL rows run bottom to top; PNG rows top to bottom. The alpha channel is
  // not part of the picture.
  std::vector<unsigned char> rgb(static_cast<size_t>(PictureWidth()) * PictureHeight() * 3);
  for (int y = 0; y < PictureHeight(); ++y)
    for (int x = 0; x < PictureWidth(); ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * PictureWidth() + x) * 3 + c] =
            pixels[(static_cast<size_t>(PictureHeight() - 1 - y) * PictureWidth() + x) * 4 + c];
  return stbi_write_png(path.c_str(), PictureWidth(), PictureHeight(), 3, rgb.data(), PictureWidth() * 3) != 0;
}

// Where the frames go: a folder for several frames and for an OUT ending in
// "/"; otherwise OUT is the one file.
struct Target {
  fs::path path;
  bool folder;
};

Target frame_target_of(const std::string& out, size_t count) {
  const bool folder = count > 1 || (!out.empty() && out.back() == '/');
  return {fs::absolute(out).lexically_normal(), folder};
}

// Where the frame at `label` goes: the file itself, or FOLDER/frame-LABEL.png.
std::string frame_target(const Target& target, const std::string& label) {
  return target.folder ? (target.path / ("frame-" + label + ".png")).string() : target.path.string();
}

// The folder made (or the file's folder found); false after a message.
bool prepare_target(const Target& target) {
  std::error_code ec;
  if (target.folder) {
    fs::create_directories(target.path, ec);
    if (ec || !fs::is_directory(target.path)) {
      std::fprintf(stderr, "qel-render: cannot make the folder %s: %s\n", target.path.c_str(),
                   ec ? ec.message().c_str() : "a file of that name is in the way");
      return false;
    }
  } else if (const OutputTarget t = CheckOutputFile(target.path.string()); !t.error.empty()) {
    std::fprintf(stderr, "qel-render: %s\n", t.error.c_str());
    return false;
  }
  return true;
}

// The frame drawn, written to `path`: 0, or OutputFailed after a message.
int save_frame(const std::string& path) {
  errno = 0;
  if (write_frame(path)) return 0;
  std::fprintf(stderr, "qel-render: cannot write %s%s%s\n", path.c_str(), errno ? ": " : "", errno ? std::strerror(errno) : "");
  return static_cast<int>(ExitCode::OutputFailed);
}

// The show at each time, drawn as a 60 fps capture draws it.
int render_show(const std::vector<int64_t>& times, const std::string& out) {
  // Paths given on the command line are relative to where we were started;
  // the show itself changes into its own folder.
  const Target target = frame_target_of(out, times.size());
  if (!prepare_target(target)) return static_cast<int>(ExitCode::OutputFailed);
  HeadlessOpen(nullptr, false, Verbose);
  int status = 0;
  for (int64_t ms : times) {
    const auto t = static_cast<uint32_t>(ms);
    ShowSeek(t, SHOW_STEP_FPS);
    HeadlessDraw(t);
    if (const int s = save_frame(frame_target(target, std::to_string(ms)))) status = s;
  }
  HeadlessClose();
  return status;
}

// The start-up without the show's assets and one scene or model read as
// qel-view reads it (exit 5 when it cannot be read), uploaded.
std::unique_ptr<ViewScene> open_scene(const std::string& scene_file, const std::string& textures_dir) {
  const ViewSource source{fs::absolute(scene_file).string(), "",
                          textures_dir.empty() ? "" : fs::absolute(textures_dir).string()};
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  ShowModulesInit();
  if (!Verbose) QuietStartupLog();
  std::unique_ptr<ViewScene> view;
  try {
    view = ViewReadScene(source);
  } catch (const InputError& e) {
    LOG(e.what());
    QuitWith(ExitCode::BadAsset);
  } catch (const std::bad_alloc&) {
    LOG("Runtime error 1: no memory for the scene " + source.file);
    QuitWith(ExitCode::OutOfMemory);
  }
  ShowOpenWindow();
  ResetTextures();
  CreateFrameBufferTextures();
  ViewUpload(*view, source);
  if (!view->missing_textures.empty())
    std::fprintf(stderr, "qel-render: %s (looked in %s)\n", ViewTexturesLine(*view).c_str(),
                 view->texture_folder.c_str());
  return view;
}

// One scene alone at each frame.
int render_scene(const std::string& scene_file, const std::vector<float>& frames, const std::string& out,
                 const std::string& textures_dir) {
  const Target target = frame_target_of(out, frames.size());
  if (!prepare_target(target)) return static_cast<int>(ExitCode::OutputFailed);
  std::unique_ptr<ViewScene> view = open_scene(scene_file, textures_dir);
  int status = 0;
  for (float f : frames) {
    ClearScreen();
    RenderScene(view->scene, f);
    GLDISABLE(GL_LIGHTING);
    char label[32];
    std::snprintf(label, sizeof label, "%g", static_cast<double>(f));
    if (const int s = save_frame(frame_target(target, label))) status = s;
  }
  view.reset();
  DestroyDemoWindow();
  return status;
}

// The turntable: qel-view's loading and drawing, without the grid.
int render_turntable(const std::string& scene_file, int64_t n, const std::string& out, const std::string& textures_dir) {
  const Target target{fs::absolute(out).lexically_normal(), true};
  if (!prepare_target(target)) return static_cast<int>(ExitCode::OutputFailed);
  std::unique_ptr<ViewScene> view = open_scene(scene_file, textures_dir);
  ViewSettings settings;
  settings.orbit = true;
  settings.grid = false;
  const OrbitCamera first = ViewFirstOrbit(*view);
  int status = 0;
  for (int64_t k = 0; k < n; ++k) {
    settings.camera = TurntableCamera(first, k, n);
    ViewDraw(*view, 0.0f, settings);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04lld.png", static_cast<long long>(k));
    const std::string path = (target.path / name).string();
    if (!ViewWritePng(path)) {
      std::fprintf(stderr, "qel-render: cannot write %s\n", path.c_str());
      status = static_cast<int>(ExitCode::OutputFailed);
      break;
    }
  }
  view.reset();
  DestroyDemoWindow();
  return status;
}

int render_main(int argc, char** argv) {
  CLI::App app{"qel-render: renders frames of the show to PNG without a display"};
  std::vector<int64_t> times;
  std::string out;
  CLI::Option* at = app.add_option("--at", times, "show time in milliseconds, 0 to 158879 (repeatable)")
                        ->check(ShowTimeCheck());
  app.add_option("-o,--output", out, "PNG file for one time, folder for several (or ending in /)")->required();
  std::string scene_file, textures_dir;
  std::vector<float> frames;
  CLI::Option* scene = app.add_option("--scene", scene_file, "render this scene file alone instead of the show")
                           ->excludes(at);
  CLI::Option* frame = app.add_option("--frame", frames, "scene frame (repeatable)")
                           ->needs(scene)
                           ->check(CLI::Range(-1.0e9f, 1.0e9f));
  int64_t turntable = 0;
  app.add_option("--turntable", turntable, "frames of one turn of the orbit camera (with --scene)")
                          ->needs(scene)
                          ->excludes(frame)
                          ->check(CLI::Range(int64_t{1}, int64_t{100000}));
  app.add_option("--textures", textures_dir, "texture folder for --scene")->needs(scene);
  std::string size;
  app.add_option("--size", size, "draw the frames natively at WxH (4:3, both even, 320x240 to 7680x5760; "
                                 "default 800x600)");
  app.add_flag("-v,--verbose", Verbose, "print the start-up's log (warnings and errors are always printed)");
  at->excludes(scene);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help ends with 0, a bad command line with the code of the checks below.
    return app.exit(e) == 0 ? 0 : static_cast<int>(ExitCode::ToolUsage);
  }
  if (!size.empty()) {
    int w = 0, h = 0;
    if (!ParsePictureSize(size, &w, &h)) {
      std::fprintf(stderr, "qel-render: --size: \"%s\" is not WxH of a 4:3 size with both sides even, from "
                           "320x240 to 7680x5760\n%s", size.c_str(), app.help().c_str());
      return static_cast<int>(ExitCode::ToolUsage);
    }
    SetPictureSize(w, h);
  }
  if (out.empty()) {
    std::fprintf(stderr, "qel-render: no output named (an empty path)\n");
    return static_cast<int>(ExitCode::OutputFailed);
  }
  if (!scene_file.empty() && turntable > 0) return render_turntable(scene_file, turntable, out, textures_dir);
  if (!scene_file.empty() && frames.empty()) {
    std::fprintf(stderr, "qel-render: --scene needs --frame or --turntable\n");
    return static_cast<int>(ExitCode::ToolUsage);
  }
  if (!scene_file.empty()) return render_scene(scene_file, frames, out, textures_dir);
  if (times.empty()) {
    std::fprintf(stderr, "qel-render: give --at times or --scene with --frame\n");
    return static_cast<int>(ExitCode::ToolUsage);
  }
  return render_show(times, out);
}

}  // namespace

int main(int argc, char** argv) {
  return RunToolMain("qel-render", static_cast<int>(ExitCode::OutputFailed), render_main, argc, argv);
}
