// The frames of the dino window that once stalled the renderer, beside a
// neighbour: a far ground triangle seen almost edge-on, sampled with
// anisotropic filtering, kept one rasteriser thread busy for 0.5 to 1.5 s
// (for minutes at other camera positions). The start-up switches the filter
// off on llvmpipe; these frames should now cost what their neighbour does.
//
//   build/bench/stall_frames_bench [Google Benchmark options]
//
//   BM_DinoFrame/T   DrawShowFrame(T) ended with glFinish, offscreen; T
//                    112600 is the neighbour, 112560, 118900 and 122750 the
//                    frames that stalled
#include "GL.h"
#include "headless.h"
#include "timeline.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

void BM_DinoFrame(benchmark::State& state) {
  const auto t = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    DrawShowFrame(t);
    GLFINISH();
  }
}
BENCHMARK(BM_DinoFrame)->Arg(112600)->Arg(112560)->Arg(118900)->Arg(122750)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  HeadlessOpen(QEL_SHOW_DIR, false, false);
  benchmark::RunSpecifiedBenchmarks();
  HeadlessClose();
  benchmark::Shutdown();
  return 0;
}
