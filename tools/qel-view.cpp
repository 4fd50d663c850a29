// qel-view: looks at a scene file or a glTF 2.0 / OBJ model in a window.
//
//   qel-view FILE [--config TEXT [--config-lenient]] [--watch] [--textures DIR] [--frames-per-second F]
//            [--size WxH] [--shot-size WxH] [--background COLOR[,COLOR]] [--msaa N]
//
// Plays the scene's animation through its own camera tracks (and an
// imported model's rotation tracks); the mouse turns a free orbit camera
// about the scene instead (keys below, H shows them). The picture is drawn
// at the window's drawable size, whatever it becomes; F12 writes it, or the
// picture drawn again at --shot-size. A file that cannot be read ends with
// exit code 5 before any window opens; a file dropped on the window is
// opened in its place, the last good one staying when it cannot be read.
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
#include "picture.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <SDL.h>
#include <malloc.h>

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
    "  click          pick an object (outlined, named in the status line)\n"
    "  L              lights off / on (off: every material unlit)\n"
    "  G              ground grid off / on\n"
    "  K              camera light off / on (scenes without lights of their own)\n"
    "  X              axes off / on\n"
    "  F12            screenshot (qel-view-NNN.png in the current folder)\n"
    "  drop a file    open it (the last good one stays when it cannot be read)\n"
    "  H              these keys, on screen and here (again: off)\n"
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
  bool show_keys = false;  // the key list over the picture
  int shot_w = 0, shot_h = 0;  // --shot-size; 0: the window's size
  int samples = 0;  // of the window's pixels, when multisampled
  fs::path shots;  // where screenshots go
  FileStamp scene_stamp, config_stamp;  // the watched versions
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
double aspect() { return static_cast<double>(PictureWidth()) / PictureHeight(); }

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
      v.settings.camera = FrameAll(v.settings.camera, v.view->box, frame_fov(v), aspect());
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
    case SDLK_k: v.settings.camera_light = !v.settings.camera_light; break;
    case SDLK_x: v.settings.gizmo = !v.settings.gizmo; break;
    case SDLK_F12: v.shot = true; break;
    case SDLK_h:
      v.show_keys = !v.show_keys;
      std::fputs(kKeys, stdout);
      std::fflush(stdout);
      break;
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
  std::string s = "model " + ViewSizeText(v.view->box) + (v.settings.orbit ? "  orbit camera" : "  scene camera");
  if (v.settings.wire == WireMode::Over) s += "  wireframe";
  if (v.settings.wire == WireMode::Only) s += "  edges only";
  if (!v.settings.lights) s += "  lights off";
  if (v.settings.camera_light && ViewNeedsCameraLight(*v.view)) s += "  camera light";
  return s;
}

// The key list as the panel shows it: the lines after the heading.
std::vector<std::string> key_lines() {
  std::vector<std::string> lines;
  for (std::string_view rest = kKeys; !rest.empty();) {
    const size_t nl = rest.find('\n');
    lines.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return lines;
}

// The picture takes the window's drawable size (at the next frame after a
// resize).
void follow_window() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(DemoWindow.window, &w, &h);
  if (w > 0 && h > 0 && (w != PictureWidth() || h != PictureHeight())) SetPictureSize(w, h);
  PrepareDemoPicture();
}

void draw_frame(Viewer& v, int shown_fps) {
  ViewSettings& s = v.settings;
  s.highlight = v.picked;
  ViewApplyRotations(*v.view, v.frame);
  ViewDraw(*v.view, v.frame, s);
  const _VNT_SCENE& sc = v.view->scene;
  std::vector<std::string> top = {ViewStatusLine(v.source.file, v.frame, v.view->last_frame,
                                                 sc.objects ? sc.objectcount : 0, v.view->triangles, shown_fps,
                                                 v.paused),
                                  mode_line(v)};
  if (v.picked >= 0) top.push_back(ViewObjectLine(v.view->scene, v.picked));
  if (const std::string textures = ViewTexturesLine(*v.view); !textures.empty()) top.push_back(textures);
  ViewDrawText(top, v.message, v.warning);
  if (v.show_keys) ViewDrawPanel(key_lines());
}

// F12: the picture as it stands, or drawn again at --shot-size into the
// picture's off-screen target (the window's size comes back after it).
void screenshot(Viewer& v, int shown_fps) {
  const int w = PictureWidth(), h = PictureHeight();
  const bool other = v.shot_w > 0 && (v.shot_w != w || v.shot_h != h);
  if (other) {
    SetPictureSize(v.shot_w, v.shot_h);
    PrepareDemoPicture();
    draw_frame(v, shown_fps);
  }
  const std::string name = next_screenshot(v.shots);
  if (other || v.samples == 0 ? ViewWritePng(name) : ViewWriteResolvedPng(name))
    std::printf("qel-view: screenshot %s\n", name.c_str());
  else
    std::printf("qel-view: cannot write the screenshot %s\n", name.c_str());
  std::fflush(stdout);
  if (other) {
    SetPictureSize(w, h);
    PrepareDemoPicture();
    draw_frame(v, shown_fps);
  }
}

// A newly opened scene: its camera, its messages, frame 0, the watch on it.
void start_scene(Viewer& v) {
  ViewSettings& s = v.settings;
  s.camera = ViewFirstOrbit(*v.view);
  s.camera = FrameAll(s.camera, v.view->box, frame_fov(v), aspect());
  s.orbit = !ViewHasCamera(v.view->scene) || !empty_message(v).empty();
  v.picked = -1;
  v.frame = 0.0f;
  set_read_message(v);
  v.scene_stamp = StampOf(v.source.file);
  v.config_stamp = StampOf(v.source.config);
  SDL_SetWindowTitle(DemoWindow.window, ("qel-view: " + v.source.file).c_str());
}

// A file dropped on the window, opened as if named on the command line
// alone; the last good scene stays when it cannot be read.
void open_dropped(Viewer& v, const std::string& file) {
  const std::string kept = v.source.file;
  const std::string failed = ViewOpenFile(v.view, v.source, file);
  if (!failed.empty()) {
    LOG("qel-view: cannot open the dropped file " + file + ", keeping " + kept);
    v.message = "cannot open: " + failed;
    v.warning = false;
    return;
  }
  start_scene(v);
  LOG("qel-view: opened " + v.source.file);
}

void watch_files(Viewer& v) {
  const FileStamp a = StampOf(v.source.file), b = StampOf(v.source.config);
  if (a == v.scene_stamp && b == v.config_stamp) return;
  v.scene_stamp = a;
  v.config_stamp = b;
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

int run(Viewer& v, bool watch) {
  follow_window();
  start_scene(v);
  uint64_t last = SDL_GetTicks64(), last_watch = last, second = last;
  int frames = 0, shown_fps = 0;
  while (!v.quit) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) v.quit = true;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) v.quit = true;
      if (e.type == SDL_KEYDOWN) key(v, e.key.keysym);
      if (const std::string dropped = ViewDroppedFile(e); !dropped.empty()) open_dropped(v, dropped);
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
      watch_files(v);
    }
    follow_window();
    draw_frame(v, shown_fps);
    if (v.shot) {
      v.shot = false;
      screenshot(v, shown_fps);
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

// --msaa N: the window asks for N samples a pixel when a window of them
// can be made here (tried on a hidden one first), else none.
void ask_multisampling(int samples) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  SetDemoGLAttributes(true);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  SDL_Window* probe = SDL_CreateWindow("qel-view", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = probe ? SDL_GL_CreateContext(probe) : nullptr;
  if (context) SDL_GL_DeleteContext(context);
  if (probe) SDL_DestroyWindow(probe);
  if (context) return;
  LOG("qel-view: the driver offers no window of " + std::to_string(samples) + " samples a pixel: drawing without");
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

int report_multisampling() {
  int buffers = 0, samples = 0;
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
  if (buffers <= 0) samples = 0;
  if (samples > 0) GLENABLE(GL_MULTISAMPLE);
  LOG("qel-view: " + std::to_string(samples) + " samples a pixel");
  return samples;
}

// The window's options: its size, the screenshot's, the background,
// multisampling.
struct WindowOptions {
  std::string size, shot_size, background;
  int msaa = 0;
};

void add_window_options(CLI::App& app, WindowOptions& o) {
  const auto size_check = [](const std::string& t) {
    int w = 0, h = 0;
    return ParseViewSize(t, w, h) ? std::string() : "\"" + t + "\" is not WxH with sides from 1 to 16384";
  };
  app.add_option("--size", o.size, "the window's first size, WxH (default 800x600)")->check(size_check);
  app.add_option("--shot-size", o.shot_size, "F12 writes the picture drawn at WxH (default: the window's size)")
      ->check(size_check);
  app.add_option("--background", o.background,
                 "COLOR or COLOR1,COLOR2 (above, below): #rrggbb, black, white or grey (default a soft gradient)")
      ->check([](const std::string& t) {
        ViewBackground b;
        return ParseViewBackground(t, b) ? std::string() : "\"" + t + "\" is not COLOR or COLOR1,COLOR2";
      });
  app.add_option("--msaa", o.msaa, "ask for a multisampled window of N samples a pixel where the driver offers it")
      ->check(CLI::Range(0, 16));
}

// qel-view's looks and sizes from the options (already checked).
void apply_window_options(Viewer& v, const WindowOptions& o) {
  if (!o.size.empty()) ParseViewSize(o.size, DemoWindow.width, DemoWindow.height);
  if (!o.shot_size.empty()) ParseViewSize(o.shot_size, v.shot_w, v.shot_h);
  v.settings.has_background = true;
  v.settings.background = kViewGradient;
  if (!o.background.empty()) ParseViewBackground(o.background, v.settings.background);
  v.settings.gizmo = true;
  v.settings.camera_light = true;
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
  WindowOptions window;
  add_window_options(app, window);
  app.footer(kKeys);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return e.get_exit_code() == 0 ? 0 : static_cast<int>(ExitCode::Usage);
  }

  apply_window_options(v, window);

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
  if (window.msaa > 0) ask_multisampling(window.msaa);
  ShowOpenWindow();
  if (window.msaa > 0) v.samples = report_multisampling();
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
  // As the show's --watch: blocks of 256 KB and more in pages of their own,
  // so that files loaded again and again leave no holes in the heap.
  if (watch) mallopt(M_MMAP_THRESHOLD, 256 << 10);
  const int status = run(v, watch);
  v.view.reset();
  DestroyDemoWindow();
  return status;
}

int main(int argc, char** argv) {
  return RunToolMain("qel-view", static_cast<int>(ExitCode::BadAsset), view_main, argc, argv);
}
