// qel: the show. Started without arguments from any directory; its base
// directory is the folder of the executable.
#include "Base.h"
#include "sound.h"
#include "startup.h"
#include "timeline.h"
#include "window.h"

#include <malloc.h>

int main() {
  // glibc's heap trimming makes frame times erratic under a software renderer.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);

  ShowModulesInit();
  ShowStartup(true, true);
  RunShow();
  AudioDone();
  DestroyDemoWindow();
  return static_cast<int>(ExitCode::Ok);
}
