// qel-capture end to end: four seconds of window 2 as an MP4 file, checked
// with ffprobe (streams, lengths, start), against qel-render's frames of the
// same times (PSNR, trails included) and against the music (the sound track
// starts with the picture, sample for sample); and its failures.
#include "capture_encoder.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrom = 12900, kTo = 16900;

class QelCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("qel-capture-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    if (!TestHave("ffprobe") || !TestHave("ffmpeg")) return;
    result_ = new ProcessResult(TestRun({ShowPath("qel-capture"), "--from", std::to_string(kFrom), "--to",
                                         std::to_string(kTo), "-o", "part.mp4"},
                                        {"DISPLAY=", "ALSOFT_DRIVERS=none"}, dir_->string(), 300));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete result_;
  }
  void SetUp() override {
    if (!result_) GTEST_SKIP() << "ffmpeg or ffprobe missing (package ffmpeg)";
    ASSERT_EQ(result_->exit_code, 0) << result_->output;
  }
  static fs::path file() { return *dir_ / "part.mp4"; }
  static inline fs::path* dir_ = nullptr;
  static inline ProcessResult* result_ = nullptr;
};

double psnr(const fs::path& a, const fs::path& b) {
  const ProcessResult r =
      TestRun({"/usr/bin/ffmpeg", "-hide_banner", "-i", a.string(), "-i", b.string(), "-lavfi", "psnr", "-f", "null", "-"});
  std::smatch m;
  if (!std::regex_search(r.output, m, std::regex("average:([0-9.]+|inf)"))) return -1;
  return m[1] == "inf" ? 1000 : std::stod(m[1]);
}

TEST_F(QelCapture, FourSecondsOfH264AndAacStartingTogether) {
  const ProcessResult r = TestRun({"/usr/bin/ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                                   file().string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto j = nlohmann::json::parse(r.output);
  ASSERT_EQ(j["streams"].size(), 2u);
  const auto& v = j["streams"][0]["codec_type"] == "video" ? j["streams"][0] : j["streams"][1];
  const auto& a = j["streams"][0]["codec_type"] == "audio" ? j["streams"][0] : j["streams"][1];
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  EXPECT_EQ(v["width"], 800);
  EXPECT_EQ(v["height"], 600);
  EXPECT_EQ(v["nb_frames"], "240");
  EXPECT_EQ(v["avg_frame_rate"], "60/1");
  EXPECT_EQ(v["color_space"], "smpte170m");  // BT.601 at 800 x 600
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], 2);
  EXPECT_NEAR(std::stod(v["duration"].get<std::string>()), 4.0, 1e-6);
  EXPECT_NEAR(std::stod(a["duration"].get<std::string>()), 4.0, 1e-6);
  EXPECT_EQ(std::stod(v["start_time"].get<std::string>()), 0.0);
  EXPECT_EQ(std::stod(a["start_time"].get<std::string>()), 0.0);
  EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 4.0, 1e-6);
}

TEST_F(QelCapture, FramesMatchQelRenderOfTheSameTimeTrailsIncluded) {
  // Frame k shows show time kFrom + round(k x 1000 / 60).
  const int frames[] = {0, 90, 150, 239};
  std::vector<std::string> render = {ShowPath("qel-render")};
  for (int k : frames) {
    const uint32_t t = kFrom + static_cast<uint32_t>(std::nearbyint(k * 1000.0 / 60.0));
    render.insert(render.end(), {"--at", std::to_string(t)});
    const fs::path png = *dir_ / ("captured-" + std::to_string(t) + ".png");
    const ProcessResult x = TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", file().string(), "-vf",
                                     "select=eq(n\\," + std::to_string(k) + ")", "-vframes", "1", png.string()});
    ASSERT_EQ(x.exit_code, 0) << x.output;
  }
  render.insert(render.end(), {"-o", (*dir_ / "rendered").string()});
  const ProcessResult r = TestRun(render, {"DISPLAY=", "ALSOFT_DRIVERS=none"}, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (int k : frames) {
    const uint32_t t = kFrom + static_cast<uint32_t>(std::nearbyint(k * 1000.0 / 60.0));
    const double db = psnr(*dir_ / "rendered" / ("frame-" + std::to_string(t) + ".png"),
                           *dir_ / ("captured-" + std::to_string(t) + ".png"));
    // The encoder's loss at the default quality: 37.9 dB at worst (the last
    // frame, window 2's sharp particles); the frame one step off: 29 dB.
    EXPECT_GE(db, 36.0) << "frame " << k << " at " << t << " ms";
  }
}

TEST_F(QelCapture, TheSoundTrackIsTheMusicFromTheFirstFrameOn) {
  const fs::path raw = *dir_ / "sound.f32";
  const ProcessResult x = TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", file().string(), "-map", "0:a", "-f", "f32le",
                                   "-ac", "2", "-ar", "48000", raw.string()});
  ASSERT_EQ(x.exit_code, 0) << x.output;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> got(bytes.size() / sizeof(float));
  std::memcpy(got.data(), bytes.data(), got.size() * sizeof(float));
  // Raw decoding keeps the padding of the last AAC frame (the container's
  // duration, checked above, is exact): less than one frame of 1024 more.
  EXPECT_GE(got.size() / 2, size_t{(kTo - kFrom) * 48});
  EXPECT_LT(got.size() / 2, size_t{(kTo - kFrom) * 48 + 1024});

  // The music at the same show times, straight from the song.
  const int n = 48000;
  std::vector<float> left(n), right(n);
  CaptureMusic m;
  CaptureMusicOpen(m, ShowPath("data/music.ogg"), kFrom, CAPTURE_AUDIO_RATE);
  CaptureMusicRead(m, left.data(), right.data(), n);
  CaptureMusicFree(m);
  ASSERT_GE(got.size(), size_t{2 * n});
  // The lag with the best match is 0: the track neither leads nor trails.
  int best = 9999;
  double best_sum = -1e30;
  for (int lag = -200; lag <= 200; ++lag) {
    double sum = 0;
    for (int i = 1000; i < n - 1000; ++i)
      sum += double{left[static_cast<size_t>(i)]} * double{got[2 * static_cast<size_t>(i + lag)]};
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  EXPECT_EQ(best, 0);
}

TEST(QelCaptureFailures, EndWithAMessageAndLeaveNoFile) {
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-fail-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"-o", "no-such-folder/x.mp4"}, 1, "no such folder"},
      {{"-o", "x.mp4", "--size", "1001x600"}, 64, "--size"},
      {{"-o", "x.mp4", "--fps", "0"}, 64, "--fps"},
      {{"-o", "x.mp4", "--from", "500", "--to", "100"}, 64, "--to"},
      {{"-o", "x.mp4", "--crf", "60"}, 64, "--crf"},
      {{"-o", "x.mp4", "--from", "999999999"}, 64, "--from: is past the show's end (158879)"},
      {{"-o", "x.mp4", "--from", "158880"}, 64, "--from"},
      {{"--to", "100"}, 64, "--output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {ShowPath("qel-capture")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = TestRun(argv, {"DISPLAY="}, dir.string(), 60);
    EXPECT_EQ(r.exit_code, c.code) << c.args[0] << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// A --to past the show's end is its end: the frames stop there.
TEST(QelCaptureTimes, ToPastTheEndIsTheEnd) {
  if (!TestHave("ffprobe")) GTEST_SKIP() << "ffprobe missing (package ffmpeg)";
  const fs::path out = fs::temp_directory_path() / ("qel-capture-end-" + std::to_string(getpid()) + ".mp4");
  const ProcessResult r = TestRun({ShowPath("qel-capture"), "--quiet", "--from", "158800", "--to", "4294967295", "-o",
                                   out.string()},
                                  {"DISPLAY=", "ALSOFT_DRIVERS=null"}, {}, 120);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const ProcessResult p = TestRun({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out.string()});
  fs::remove(out);
  // 158800, 158817, ... 158867: the frames below 158880 at 60 fps.
  EXPECT_EQ(p.output, "5\n");
}

TEST(QelCaptureFailures, MusicThatCannotBeReadIsNamedAndNothingIsWritten) {
  // A copy of the show folder with a damaged song.
  const fs::path show = fs::temp_directory_path() / ("qel-capture-show-" + std::to_string(getpid()));
  fs::create_directories(show);
  fs::copy(ShowPath("qel-capture"), show / "qel-capture");
  for (const char* d : {"Modules", "data", "textures"})
    fs::copy(ShowPath(d), show / d, fs::copy_options::recursive);
  std::ofstream(show / "data" / "music.ogg", std::ios::trunc) << "not a song";
  const fs::path out = show / "out";
  fs::create_directories(out);
  const ProcessResult r = TestRun({(show / "qel-capture").string(), "--to", "100", "-o", "x.mp4"},
                                  {"DISPLAY=", "ALSOFT_DRIVERS=none"}, out.string(), 120);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("data/music.ogg"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(out));
  fs::remove_all(show);
}

// A signal during the capture removes the partial file and ends with 128 +
// its number; a stale partial file of the same output (its process gone) is
// removed at the start, one of a live process is left alone.
TEST(QelCaptureFailures, SignalsEndWithTheirCodeAndPartialFilesGo) {
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-signal-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A pid that no process has: past the kernel's largest.
  const fs::path stale = dir / ".x.mp4.partial-999999999";
  const fs::path live = dir / (".x.mp4.partial-" + std::to_string(getpid()));
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    std::ofstream(stale) << "left by a killed capture";
    std::ofstream(live) << "another capture's, still running";
    const ProcessResult r = TestRun({ShowPath("qel-capture"), "--quiet", "-o", "x.mp4"}, {"DISPLAY="}, dir.string(), 120,
                                    [&](int pid) {
                                      const fs::path mine = dir / (".x.mp4.partial-" + std::to_string(pid));
                                      // Made once the signal handlers are in place.
                                      for (int i = 0; i < 3000 && !fs::exists(mine); ++i) usleep(10000);
                                      kill(pid, sig);
                                    });
    EXPECT_EQ(r.exit_code, 128 + sig) << r.output;
    EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(stale)) << "signal " << sig;
    EXPECT_TRUE(fs::exists(live)) << "signal " << sig;
    fs::remove(live);
    EXPECT_TRUE(fs::is_empty(dir)) << "signal " << sig;
  }
  fs::remove_all(dir);
}

}  // namespace
