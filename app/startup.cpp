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
#include "timeline.h"
#include "window.h"

#include <SDL.h>

#include <new>
#include <string>
#include <string_view>

void ShowModulesInit(const char* base_library) {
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

void AvoidSlowAnisotropy() {
  // Mesa's software rasteriser (llvmpipe) can spend seconds, at worst
  // minutes, on a single pixel of a far ground triangle seen almost edge-on
  // when the texture has any anisotropy above 1: its sample count is not
  // bounded for such a footprint. With the filter off the same frame takes
  // milliseconds; on other drivers the engine's default stays.
  const auto* renderer = reinterpret_cast<const char*>(GLGETSTRING(GL_RENDERER));
  if (renderer && std::string_view(renderer).find("llvmpipe") != std::string_view::npos) {
    AnisotropicFiltering = false;
    LOG("[gl] anisotropic filtering off: llvmpipe");
  }
}

void ShowOpenWindow() {
  SYS_SYSINIT();
  if (!CreateDemoWindow()) {
    LOG(std::string("cannot open the 800 x 600 OpenGL window: ") + SDL_GetError());
    QuitWith(ExitCode::WindowFailed);
  }
  GLINITEXT();
  AvoidSlowAnisotropy();
  PrepareDemoPicture();
}

void ShowStartup(bool audio, bool warm_up, uint32_t music_ms, bool play) {
  ShowOpenWindow();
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
  try {
    LoadShowAssets();
  } catch (const InputError& e) {
    LOG(e.what());
    QuitWith(ExitCode::BadAsset);
  } catch (const std::bad_alloc&) {
    LOG("Runtime error 1: no memory for the show's assets");
    QuitWith(ExitCode::OutOfMemory);
  }
  if (warm_up) WarmUpShow();
  if (audio) {
    AddSongFile("data/music.ogg");
    if (play) PlaySongAt(0, music_ms);
  }
}
