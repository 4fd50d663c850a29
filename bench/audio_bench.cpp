// Audio layer costs.
//
//  - StreamingThreadCpu: CPU time of the streaming thread while a 44.1 kHz
//    stereo Ogg Vorbis song plays for 30 seconds on the null output (real
//    time; the counter stream_cpu_pct is the share of one core).
//  - LoopbackSecond: decoding and mixing one second of the same song on a
//    loopback device, as fast as it goes.
//
// The song is made by code (a chord with a little noise) in a temporary
// folder.
#include "audio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;

const std::string& BenchSong() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("qel-audio-bench-" + std::to_string(getpid()) + ".ogg")).string();
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = kRate;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) return std::string();
    std::vector<float> block(4096 * 2);
    uint32_t seed = 7;
    const size_t frames = static_cast<size_t>(kRate) * 32;
    for (size_t at = 0; at < frames; at += 4096) {
      for (size_t i = 0; i < 4096; ++i) {
        const double t = static_cast<double>(at + i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.02;
        const double chord = 0.2 * std::sin(2 * M_PI * 220.0 * t) + 0.15 * std::sin(2 * M_PI * 277.2 * t) +
                             0.1 * std::sin(2 * M_PI * 329.6 * t) * std::sin(2 * M_PI * 0.5 * t);
        block[i * 2] = static_cast<float>(chord + noise);
        block[i * 2 + 1] = static_cast<float>(chord * 0.8 - noise);
      }
      sf_writef_float(f, block.data(), 4096);
    }
    sf_close(f);
    std::atexit([] { std::filesystem::remove(BenchSong()); });
    return p;
  }();
  return path;
}

void StreamingThreadCpu(benchmark::State& state) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  const std::string& song = BenchSong();
  if (song.empty() || !audInit(0, kRate, 0)) {
    state.SkipWithError("no song or no null output");
    return;
  }
  const uint32_t s = audStreamCreateFile(song.c_str());
  double cpu = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    const double cpu0 = audStreamThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    audStreamPlay(s, true);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    cpu = audStreamThreadCpuSeconds() - cpu0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
  }
  state.counters["stream_cpu_s"] = cpu;
  state.counters["stream_cpu_pct"] = 100.0 * cpu / wall;
  state.counters["position_s"] = static_cast<double>(audChannelGetPosition(s)) / (kRate * 4.0);
  audFree();
}
BENCHMARK(StreamingThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void LoopbackSecond(benchmark::State& state) {
  const std::string& song = BenchSong();
  if (song.empty() || !audInit(0, kRate, AUD_DEVICE_LOOPBACK)) {
    state.SkipWithError("no song or no loopback device");
    return;
  }
  std::vector<float> out(static_cast<size_t>(kRate) * 2);
  uint32_t s = 0;
  int seconds = 0;
  for (auto _ : state) {
    if (seconds % 30 == 0) {
      if (s) audStreamFree(s);
      s = audStreamCreateFile(song.c_str());
      audStreamPlay(s, true);
    }
    ++seconds;
    audRender(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRate);
  audFree();
}
BENCHMARK(LoopbackSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
