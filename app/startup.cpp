// Start-up of the show. See startup.h.
#include "startup.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "InputError.h"
#include "TL.h"
#include "WM.h"
#include "driver.h"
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

namespace {

// ShowOpenWindow after the registered start-up procedures.
void open_window() {
  ApplyDriverAdjustments(DriverStage::Process);
  if (!CreateDemoWindow()) {
    LOG("cannot open the " + std::to_string(PictureWidth()) + " x " + std::to_string(PictureHeight()) +
        " OpenGL window: " + SDL_GetError());
    QuitWith(ExitCode::WindowFailed);
  }
  GLINITEXT();
  // (800 x 600 is within every driver's limits, and asks nothing.)
  const bool other_size = PictureWidth() != PICTURE_DEFAULT_WIDTH || PictureHeight() != PICTURE_DEFAULT_HEIGHT;
  if (const std::string beyond = other_size ? PictureSizeBeyondDriver(PictureWidth(), PictureHeight()) : "";
      !beyond.empty()) {
    LOG("cannot draw " + beyond);
    QuitWith(ExitCode::WindowFailed);
  }
  ApplyDriverAdjustments(DriverStage::Context);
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
