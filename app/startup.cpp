// Start-up of the show. See startup.h.
#include "startup.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "InputError.h"
#include "TL.h"
#include "WM.h"
#include "font.h"
#include "scene.h"
#include "settings.h"
#include "sound.h"
#include "texture.h"
#include "texture_prefetch.h"
#include "timeline.h"
#include "window.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

// Mesa's software rasteriser reads the options of its code generator from
// the environment when it starts, before the first context. Two of them
// make trilinear filtering cheaper: "brilinear" blends two mip levels only
// near the switch from one to the next (plain bilinear on the nearer level
// elsewhere) and "rho_approx" takes the level from a cheaper estimate of a
// pixel's footprint. The textured floors and gears of the scenes cost about
// a tenth less a frame (show_frames_bench, window 4 at 66 s: 21.6 against
// 24 ms of CPU); the pictures stay within 51 dB of full trilinear filtering.
// Other drivers do not read the variable, and a value already set is left
// as it is.
void approximate_trilinear_filtering() { setenv("GALLIVM_PERF", "brilinear,rho_approx", 0); }

}  // namespace

void ShowModulesInit(const char* base_library) {
  approximate_trilinear_filtering();
  // The order of module initialisation; only the base library is loaded here,
  // the bindings just register their start-up and shut-down procedures.
  Base_init(base_library);
  GL_init();
  WM_init();
  TL_init();
  // (the animation module has nothing to initialise)
  GLU_init();
  TextureManager_init();
  Engine_init();
  SceneFile_init();
  SceneLoader_init();
}

namespace {

bool renderer_is_llvmpipe() {
  const auto* renderer = reinterpret_cast<const char*>(GLGETSTRING(GL_RENDERER));
  return renderer && std::string_view(renderer).find("llvmpipe") != std::string_view::npos;
}

}  // namespace

void AvoidSlowAnisotropy() {
  // Mesa's software rasteriser (llvmpipe) can spend seconds, at worst
  // minutes, on a single pixel of a far ground triangle seen almost edge-on
  // when the texture has any anisotropy above 1: its sample count is not
  // bounded for such a footprint. With the filter off the same frame takes
  // milliseconds; on other drivers the engine's default stays.
  if (renderer_is_llvmpipe()) {
    AnisotropicFiltering = false;
    LOG("[gl] anisotropic filtering off: llvmpipe");
  }
}

void CombineEnvironmentLayers() {
  // On Mesa's software rasteriser the second pass of an environment layer
  // costs a whole rasterisation of the object again (about 2.5 ms a frame
  // with the gears close); one pass with a second texture unit adds the
  // same, where the driver has the combiner.
  const auto* extensions = reinterpret_cast<const char*>(GLGETSTRING(GL_EXTENSIONS));
  if (!renderer_is_llvmpipe() || !extensions) return;
  if (!GLHAVEMULTITEXTURE || !GLHAVETEXTUREENVCOMBINE || !GLACTIVETEXTUREARB) return;
  if (std::string_view(extensions).find("GL_ATI_texture_env_combine3") == std::string_view::npos) return;
  CombinedEnvironmentLayer = true;
  LOG("[gl] environment layers in one pass: llvmpipe");
}

namespace {

// ShowOpenWindow after the registered start-up procedures.
void open_window() {
  if (!CreateDemoWindow()) {
    LOG(std::string("cannot open the 800 x 600 OpenGL window: ") + SDL_GetError());
    QuitWith(ExitCode::WindowFailed);
  }
  GLINITEXT();
  AvoidSlowAnisotropy();
  CombineEnvironmentLayers();
  PrepareDemoPicture();
}

}  // namespace

void ShowOpenWindow() {
  SYS_SYSINIT();
  open_window();
}

namespace {

// Loads through `load`; a bad asset file or a refused allocation ends the
// process with its exit code after a log line.
template <typename Load>
void guarded_load(Load load) {
  try {
    load();
  } catch (const InputError& e) {
    LOG(e.what());
    QuitWith(ExitCode::BadAsset);
  } catch (const std::bad_alloc&) {
    LOG("Runtime error 1: no memory for the show's assets");
    QuitWith(ExitCode::OutOfMemory);
  }
}

}  // namespace

void ShowStartup(bool audio, ShowStart start, uint32_t music_ms, bool play) {
  SYS_SYSINIT();
  // The images decode on a second thread (the texture loader is open now)
  // while the window opens and the assets load.
  PrefetchShowTextures();
  open_window();
  // Twice on purpose, as the start-up sequence has it; the second is a no-op.
  TXOPTIONS(TX_OPTION_DECODE_S3TC, 1);
  TXOPTIONS(TX_OPTION_DECODE_S3TC, 1);
  ResetTextures();
  if (audio) {
    const int32_t r = AudioInit(0, DemoWindow.window);
    if (r > 0) {
      if (r == 1)
        LOG("audio start-up failed: the audio layer has the wrong version");
      else
        LOG("audio start-up failed: no audio device could be opened. To run without sound, "
            "use the null output: ALSOFT_DRIVERS=null ./qel");
      QuitWith(ExitCode::AudioStartFailed);
    }
  }
  BuildFont();
  guarded_load(start == ShowStart::Staged ? LoadShowAssetsFirst : LoadShowAssets);
  FinishPrefetch();
  if (start == ShowStart::Staged) StageShowStartupSteps();
  if (start == ShowStart::WarmedUp) WarmUpShow();
  if (audio) {
    AddSongFile("data/music.ogg");
    if (play) PlaySongAt(0, music_ms);
  }
}
