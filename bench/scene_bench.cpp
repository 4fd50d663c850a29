// Scene file speed: loading and CPU preparation of a generated scene of
// 1,000,000 faces against merely reading the same file into memory, the
// neighbour search against the pairwise search, writing packed and plain,
// and the scan over zeros between chunks (a sparse file and a written one).
//
//   scripts/bench.sh build scene_bench
//   (or build/bench/scene_bench --benchmark_min_time=0.2)
//
// The scene: one 500 x 1000 quad grid (1,000,000 triangles, 501,501 vertices)
// with normals, uvs and colours, stored plain (about 58 MB) in the temporary
// folder.
#include "Base.h"
#include "scene.h"
#include "scene_file.h"
#include "scene_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct BigScene {
  SampleScene s;
  std::string path;
  uint64_t bytes = 0;
};

BigScene& Big() {
  static BigScene* big = [] {
    Base_init(QEL_SHOW_DIR "/Modules/Base-w32.so");
    auto* b = new BigScene;
    b->s.scene.name = S255("big");
    _VNT_MATERIAL m{};
    m.name = S255("m");
    b->s.materials.push_back(m);
    _VNT_OBJECT o = GridObject(b->s, "grid", 500, 1000, true);
    BuildNeighbours(o);
    b->s.objects.push_back(o);
    b->s.Link();
    b->path = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
              "/scene_bench_1m.vnt";
    SaveScene(b->s.scene, b->path, true);
    std::vector<uint8_t> f = SaveSceneBytes(b->s.scene, true);
    b->bytes = f.size();
    return b;
  }();
  return *big;
}

// Reads a whole file into fresh, uninitialised memory: the baseline of the
// load.
std::unique_ptr<uint8_t[]> ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  const auto size = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
  ::lseek(fd, 0, SEEK_SET);
  std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, out.get() + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Load + CPU preparation vs raw read of the same file, timed alternately in
// the same run. Counters: MB/s of each and the ratio load/raw speed.
void BM_LoadVsRawRead(benchmark::State& state) {
  BigScene& big = Big();
  double raw = 0, load = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<uint8_t[]> f = ReadAll(big.path);
    benchmark::DoNotOptimize(f.get());
    auto t1 = std::chrono::steady_clock::now();
    f.reset();
    _VNT_SCENE scene{};
    auto t2 = std::chrono::steady_clock::now();
    LoadSceneData(scene, big.path);
    auto t3 = std::chrono::steady_clock::now();
    FreeScene(scene);
    raw += Seconds(t0, t1);
    load += Seconds(t2, t3);
    state.SetIterationTime(Seconds(t2, t3));
  }
  const double mb = static_cast<double>(big.bytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["raw_MBps"] = mb / raw;
  state.counters["load_MBps"] = mb / load;
  state.counters["load_over_raw"] = raw / load;
  state.SetBytesProcessed(static_cast<int64_t>(big.bytes) * state.iterations());
}
BENCHMARK(BM_LoadVsRawRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The load alone, split: reading and checking, then the CPU preparation.
void BM_ReadScene(benchmark::State& state) {
  BigScene& big = Big();
  for (auto _ : state) {
    _VNT_SCENE scene{};
    SceneFileInput in(big.path);
    ReadScene(scene, in);
    state.PauseTiming();
    FreeScene(scene);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(big.bytes) * state.iterations());
}
BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrepareScene(benchmark::State& state) {
  BigScene& big = Big();
  for (auto _ : state) {
    state.PauseTiming();
    _VNT_SCENE scene{};
    SceneFileInput in(big.path);
    ReadScene(scene, in);
    state.ResumeTiming();
    PrepareScene(scene);
    state.PauseTiming();
    FreeScene(scene);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PrepareScene)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildNeighbours(benchmark::State& state) {
  SampleScene s;
  const int w = static_cast<int>(state.range(0));
  _VNT_OBJECT o = GridObject(s, "grid", w, w / 2 > 0 ? w / 2 : 1, false);
  for (auto _ : state) {
    BuildNeighbours(o);
    benchmark::DoNotOptimize(o.neighbours);
  }
  state.counters["faces"] = o.facecount;
  state.SetItemsProcessed(static_cast<int64_t>(o.facecount) * state.iterations());
}
BENCHMARK(BM_BuildNeighbours)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond);

// The plain pairwise search (the result BuildNeighbours reproduces), for the
// speed-up at a size it can finish (64 x 32 quads = 4096 faces).
void BruteNeighbours(_VNT_OBJECT& o) {
  const int32_t n = o.facecount;
  _VNT_FACE* N = o.neighbours;
  const _VNT_FACE* F = o.origfaces;
  auto corner = [](const _VNT_FACE& f, int e) { return e == 0 ? f.a : e == 1 ? f.b : f.c; };
  auto entry = [](_VNT_FACE& f, int e) -> int32_t& { return e == 0 ? f.a : e == 1 ? f.b : f.c; };
  for (int32_t f = 0; f < n; ++f) N[f] = {-1, -1, -1};
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int32_t k = j + 1; k < n; ++k)
      for (int a = 0; a < 3; ++a) {
        if (entry(N[j], a) != -1) continue;
        int32_t p = corner(F[j], a), q = corner(F[j], (a + 1) % 3);
        for (int b = 0; b < 3; ++b) {
          int32_t r = corner(F[k], b), t = corner(F[k], (b + 1) % 3);
          if ((p == r && q == t) || (p == t && q == r)) {
            entry(N[j], a) = k;
            entry(N[k], b) = j;
          }
        }
      }
}

void BM_BruteNeighbours(benchmark::State& state) {
  SampleScene s;
  _VNT_OBJECT o = GridObject(s, "grid", 64, 32, false);
  for (auto _ : state) {
    BruteNeighbours(o);
    benchmark::DoNotOptimize(o.neighbours);
  }
  state.counters["faces"] = o.facecount;
  state.SetItemsProcessed(static_cast<int64_t>(o.facecount) * state.iterations());
}
BENCHMARK(BM_BruteNeighbours)->Unit(benchmark::kMillisecond);

void BM_SaveScene(benchmark::State& state) {
  BigScene& big = Big();
  const bool plain = state.range(0) != 0;
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> f = SaveSceneBytes(big.s.scene, plain);
    size = f.size();
    benchmark::DoNotOptimize(f.data());
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(big.bytes) * state.iterations());
  state.SetLabel(plain ? "plain" : "packed");
}
BENCHMARK(BM_SaveScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// A scene header followed by Arg(0) MB of zeros, as a sparse file (the hole
// passed over) and as zeros really written (scanned a buffer at a time).
void BM_ScanZeros(benchmark::State& state) {
  const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
  const bool sparse = state.range(1) != 0;
  const std::string path = "/tmp/qel-scan-zeros.vnt";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Chunk 87 (24 bytes): the zeros after it come in whole groups.
    const uint8_t head[24] = {'Q', '7', 3, 87, 1, 0, 0, 0, 4, 0, 0, 0};
    std::fwrite(head, 1, sizeof head, f);
    if (sparse) {
      std::fclose(f);
      truncate(path.c_str(), static_cast<off_t>(24 + bytes));
    } else {
      std::vector<uint8_t> zeros(1 << 20);
      for (uint64_t done = 0; done < bytes; done += zeros.size()) std::fwrite(zeros.data(), 1, zeros.size(), f);
      std::fclose(f);
    }
  }
  for (auto _ : state) {
    _VNT_SCENE scene{};
    SceneFileInput in(path);
    SceneArrays arrays;
    ScanScene(scene, in, arrays);
    FreeScene(scene);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ScanZeros)->Args({4096, 1})->Args({400, 0})->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
