// qel-view: looks at a scene file or a glTF 2.0 / OBJ model in a window.
//
//   qel-view FILE [--config TEXT [--config-lenient]] [--watch] [--textures DIR] [--frames-per-second F]
//
// Plays the scene's animation through its own camera tracks; the mouse turns
// a free orbit camera about the scene instead (keys below, H prints them). A
// file that cannot be read ends with exit code 5 before any window opens.
// With --watch the scene file and the configuration text are looked at every
// 250 ms; a changed one is read again, and when that fails the last good
// version stays on screen with the message (and one log line).
//
// A configuration text with a line that cannot be applied as written (a name
// that matches nothing, a value that is not a number, ...) counts as one
// that cannot be read: every such line is named, on the terminal and in red
// in the window. --config-lenient applies such lines the format's way and
// shows the reports as warnings. Textures that cannot be found are named in
// the status lines.
#include "Base.h"
#include "ExitCode.h"
#include "GL.h"
#include "InputError.h"
#include "OutputFile.h"
#include "anim.h"
#include "font.h"
#include "framebuffer.h"
#include "scene.h"
#include "startup.h"
#include "texture.h"
#include "viewer.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeys =
    "qel-view keys:\n"
    "  Space          pause / play\n"
    "  , .            one frame back / forward (pauses)\n"
    "  Home           frame 0\n"
    "  Left Right     one second back / forward\n"
    "  left drag      turn the orbit camera about the scene\n"
    "  wheel          zoom\n"
    "  middle drag, Shift + left drag   pan\n"
    "  1 3 7          look from the front, the right, the top\n"
    "  Enter          frame the whole scene\n"
    "  C              back to the scene's own camera\n"
    "  W              wireframe: edges over the shading, edges only, off\n"
    "  click          pick an object (named in the status line)\n"
    "  L              lights off / on (off: every material unlit)\n"
    "  G              ground grid off / on\n"
    "  F12            screenshot (qel-view-NNN.png in the current folder)\n"
    "  H              these keys\n"
    "  Escape         quit\n";

struct Viewer {
  ViewSource source;
  std::unique_ptr<ViewScene> view;
  ViewSettings settings;
  float fps = 25.0f;  // key frames per second of play
  float frame = 0.0f;
  bool paused = false;
  int32_t picked = -1;
  std::string message;
  bool warning = false;  // the message is a warning, not an error
  bool quit = false;
  bool shot = false;
  fs::path shots;  // where screenshots go
  // Mouse: buttons held, where the left button went down, whether it moved.
  bool left = false, middle = false, moved = false;
  int down_x = 0, down_y = 0;
};

std::string empty_message(const Viewer& v) {
  const _VNT_SCENE& s = v.view->scene;
  return s.objectcount > 0 && s.objects ? std::string() : "no objects in " + v.source.file;
}

// The message of a newly read scene: no objects, or the lenient reading's
// warnings (each also on the terminal).
void set_read_message(Viewer& v) {
  v.message = empty_message(v);
  v.warning = false;
  if (!v.message.empty() || v.view->config_warnings.empty()) return;
  for (const std::string& w : v.view->config_warnings) {
    LOG("qel-view: warning: " + w);
    v.message += (v.message.empty() ? "" : "\n") + w;
  }
  v.warning = true;
}

double frame_fov(const Viewer& v) { return ViewFov(v.view->scene); }

// The orbit camera takes over from the scene's camera where it stands.
void enter_orbit(Viewer& v) {
  if (v.settings.orbit) return;
  v.settings.orbit = true;
  v.settings.camera = OrbitLookingFrom(CameraEye, v.view->box.Centre());
}

void set_frame(Viewer& v, float f) {
  const auto last = static_cast<float>(v.view->last_frame);
  v.frame = std::isfinite(f) ? std::clamp(f, 0.0f, last) : 0.0f;
}

std::string next_screenshot(const fs::path& folder) {
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "qel-view-%03d.png", n);
    std::error_code ec;
    if (!fs::exists(folder / name, ec)) return (folder / name).string();
  }
  return (folder / "qel-view.png").string();
}

void key(Viewer& v, const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_ESCAPE: v.quit = true; break;
    case SDLK_SPACE: v.paused = !v.paused; break;
    case SDLK_COMMA: v.paused = true; set_frame(v, std::round(v.frame) - 1.0f); break;
    case SDLK_PERIOD: v.paused = true; set_frame(v, std::round(v.frame) + 1.0f); break;
    case SDLK_HOME: set_frame(v, 0.0f); break;
    case SDLK_LEFT: set_frame(v, v.frame - v.fps); break;
    case SDLK_RIGHT: set_frame(v, v.frame + v.fps); break;
    case SDLK_1: case SDLK_KP_1: enter_orbit(v); OrbitLookFrom(v.settings.camera, OrbitSide::Front); break;
    case SDLK_3: case SDLK_KP_3: enter_orbit(v); OrbitLookFrom(v.settings.camera, OrbitSide::Right); break;
    case SDLK_7: case SDLK_KP_7: enter_orbit(v); OrbitLookFrom(v.settings.camera, OrbitSide::Top); break;
    case SDLK_RETURN: case SDLK_KP_ENTER:
      enter_orbit(v);
      v.settings.camera = FrameAll(v.settings.camera, v.view->box, frame_fov(v));
      break;
    case SDLK_c:
      if (ViewHasCamera(v.view->scene)) v.settings.orbit = false;
      else v.message = "this scene has no camera of its own";
      break;
    case SDLK_w:
      v.settings.wire = v.settings.wire == WireMode::Off ? WireMode::Over
                        : v.settings.wire == WireMode::Over ? WireMode::Only : WireMode::Off;
      break;
    case SDLK_l: v.settings.lights = !v.settings.lights; break;
    case SDLK_g: v.settings.grid = !v.settings.grid; break;
    case SDLK_F12: v.shot = true; break;
    case SDLK_h: std::fputs(kKeys, stdout); std::fflush(stdout); break;
    default: break;
  }
}

void mouse(Viewer& v, const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        v.left = true;
        v.moved = false;
        v.down_x = e.button.x;
        v.down_y = e.button.y;
      }
      if (e.button.button == SDL_BUTTON_MIDDLE) v.middle = true;
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        v.left = false;
        if (!v.moved) v.picked = ViewPick(*v.view, v.frame, v.settings, e.button.x, e.button.y);
      }
      if (e.button.button == SDL_BUTTON_MIDDLE) v.middle = false;
      break;
    case SDL_MOUSEMOTION: {
      if (!v.left && !v.middle) break;
      if (v.left && std::abs(e.motion.x - v.down_x) + std::abs(e.motion.y - v.down_y) > 3) v.moved = true;
      if (v.left && !v.moved) break;
      enter_orbit(v);
      const bool pan = v.middle || (SDL_GetModState() & KMOD_SHIFT) != 0;
      if (pan)
        OrbitPan(v.settings.camera, e.motion.xrel, e.motion.yrel, frame_fov(v));
      else
        OrbitTurn(v.settings.camera, e.motion.xrel, e.motion.yrel);
      break;
    }
    case SDL_MOUSEWHEEL:
      enter_orbit(v);
      OrbitZoom(v.settings.camera, e.wheel.y, v.view->box.Radius());
      break;
    default: break;
  }
}

std::string mode_line(const Viewer& v) {
  std::string s = v.settings.orbit ? "orbit camera" : "scene camera";
  if (v.settings.wire == WireMode::Over) s += "  wireframe";
  if (v.settings.wire == WireMode::Only) s += "  edges only";
  if (!v.settings.lights) s += "  lights off";
  if (v.picked >= 0) s += "  " + ViewObjectLine(v.view->scene, v.picked);
  return s;
}

int run(Viewer& v, bool watch) {
  ViewSettings& s = v.settings;
  s.camera = ViewFirstOrbit(*v.view);
  s.orbit = !ViewHasCamera(v.view->scene) || !empty_message(v).empty();
  set_read_message(v);
  FileStamp scene_stamp = StampOf(v.source.file), config_stamp = StampOf(v.source.config);

  uint64_t last = SDL_GetTicks64(), last_watch = last, second = last;
  int frames = 0, shown_fps = 0;
  while (!v.quit) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) v.quit = true;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) v.quit = true;
      if (e.type == SDL_KEYDOWN) key(v, e.key.keysym);
      mouse(v, e);
    }
    const uint64_t now = SDL_GetTicks64();
    if (!v.paused && v.view->last_frame > 0) {
      v.frame += static_cast<float>(now - last) * v.fps / 1000.0f;
      if (v.frame > static_cast<float>(v.view->last_frame)) v.frame = 0.0f;
    }
    last = now;

    if (watch && now - last_watch >= 250) {
      last_watch = now;
      const FileStamp a = StampOf(v.source.file), b = StampOf(v.source.config);
      if (!(a == scene_stamp) || !(b == config_stamp)) {
        scene_stamp = a;
        config_stamp = b;
        const std::string failed = ViewReload(v.view, v.source);
        if (failed.empty()) {
          set_read_message(v);
          if (v.picked >= v.view->scene.objectcount) v.picked = -1;
          set_frame(v, v.frame);
          LOG("qel-view: reloaded " + v.source.file);
        } else {
          v.message = "reload failed: " + failed;
          v.warning = false;
        }
      }
    }

    ViewDraw(*v.view, v.frame, s);
    const _VNT_SCENE& sc = v.view->scene;
    std::vector<std::string> top = {ViewStatusLine(v.source.file, v.frame, v.view->last_frame,
                                                   sc.objects ? sc.objectcount : 0, v.view->triangles, shown_fps,
                                                   v.paused),
                                    mode_line(v)};
    if (const std::string textures = ViewTexturesLine(*v.view); !textures.empty()) top.push_back(textures);
    ViewDrawText(top, v.message, v.warning);
    if (v.shot) {
      v.shot = false;
      const std::string name = next_screenshot(v.shots);
      if (ViewWritePng(name))
        std::printf("qel-view: screenshot %s\n", name.c_str());
      else
        std::printf("qel-view: cannot write the screenshot %s\n", name.c_str());
      std::fflush(stdout);
    }
    SDL_GL_SwapWindow(DemoWindow.window);
    // At most about 60 frames a second: a still model need not take a
    // whole core.
    const uint64_t spent = SDL_GetTicks64() - now;
    if (spent < 16) SDL_Delay(static_cast<uint32_t>(16 - spent));
    ++frames;
    if (now - second >= 1000) {
      shown_fps = frames;
      frames = 0;
      second = now;
    }
  }
  return 0;
}

}  // namespace

static int view_main(int argc, char** argv) {
  CLI::App app{"qel-view: looks at a scene file (.vnt) or a glTF 2.0 / OBJ model"};
  Viewer v;
  bool watch = false;
  app.add_option("FILE", v.source.file, "scene file or model (.vnt, .gltf, .glb, .obj)")->required();
  CLI::Option* config = app.add_option("--config", v.source.config, "scene configuration text applied over the scene");
  app.add_flag("--config-lenient", v.source.lenient_config,
               "apply the text's lines that cannot be applied as written the format's way (a name that matches "
               "nothing changes record 0, a value that is not a number reads as 0), as warnings")
      ->needs(config);
  app.add_flag("--watch", watch, "read the scene and the configuration text again when they change");
  app.add_option("--textures", v.source.textures,
                 "texture folder of a scene file (default: textures/ beside it or one level up)");
  app.add_option("--frames-per-second", v.fps, "key frames per second of play (default 25)")
      ->check(CLI::Range(0.1f, 1000.0f));
  app.footer(kKeys);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : static_cast<int>(ExitCode::Usage);
  }

  // The base library makes the show folder current: paths given here are
  // taken relative to where we were started, and so are screenshots.
  auto absolute = [](std::string& p) {
    if (!p.empty()) p = fs::absolute(p).lexically_normal().string();
  };
  absolute(v.source.file);
  absolute(v.source.config);
  absolute(v.source.textures);
  v.shots = fs::current_path();
  ShowModulesInit();
  try {
    v.view = ViewReadScene(v.source);
  } catch (const ViewConfigRefused& e) {
    for (const std::string& line : e.lines) std::fprintf(stderr, "qel-view: %s\n", line.c_str());
    std::fprintf(stderr, "qel-view: %s (--config-lenient applies them the format's way)\n", e.what());
    return static_cast<int>(ExitCode::BadAsset);
  } catch (const InputError& e) {
    std::fprintf(stderr, "qel-view: %s\n", e.what());
    return static_cast<int>(ExitCode::BadAsset);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qel-view: out of memory reading %s\n", v.source.file.c_str());
    return static_cast<int>(ExitCode::OutOfMemory);
  }

  DemoWindow.windowed = true;
  ShowOpenWindow();
  SDL_SetWindowTitle(DemoWindow.window, ("qel-view: " + v.source.file).c_str());
  ResetTextures();
  CreateFrameBufferTextures();
  BuildFont();
  try {
    ViewUpload(*v.view, v.source);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qel-view: out of memory uploading %s\n", v.source.file.c_str());
    return static_cast<int>(ExitCode::OutOfMemory);
  }
  const int status = run(v, watch);
  v.view.reset();
  DestroyDemoWindow();
  return status;
}

int main(int argc, char** argv) {
  return RunToolMain("qel-view", static_cast<int>(ExitCode::BadAsset), view_main, argc, argv);
}
