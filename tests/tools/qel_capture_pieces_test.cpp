// qel-capture in pieces and natively large: four pieces of a span across the
// start of window 2 drawn at the same time and joined, against the one-piece
// capture of the span (frames, duration, sound sample for sample) and
// qel-render; the join's refusals; the options' bad values; 1440 x 1080 and
// 3840 x 2160 frames as ffprobe sees them, with black bars, and against
// qel-render's frames at the picture's size.
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 180 frames at 60 fps: pieces of 45 starting at 11000, 11750, 12500 and
// 13250 ms, the last inside window 2 with its particles under way.
constexpr uint32_t kFrom = 11000, kTo = 14000;
constexpr int kPieces = 4;
const std::vector<std::string> kEnv = {"DISPLAY=", "ALSOFT_DRIVERS=none"};

std::vector<std::string> capture(std::vector<std::string> args) {
  args.insert(args.begin(), {ShowPath("qel-capture"), "--quiet"});
  return args;
}

std::string piece_name(int k) { return "piece-" + std::to_string(k) + ".mp4"; }

class QelCapturePieces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("qel-capture-pieces-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    if (!TestHave("ffprobe") || !TestHave("ffmpeg")) return;
    const std::vector<std::string> span = {"--from", std::to_string(kFrom), "--to", std::to_string(kTo)};
    // The whole span and its four pieces, all at the same time.
    std::vector<ProcessResult> runs(kPieces + 1);
    std::vector<std::thread> threads;
    for (int k = 0; k <= kPieces; ++k)
      threads.emplace_back([&, k] {
        std::vector<std::string> args = span;
        if (k == 0) args.insert(args.end(), {"-o", "one.mp4"});
        else args.insert(args.end(), {"--segment", std::to_string(k) + "/4", "-o", piece_name(k)});
        runs[static_cast<size_t>(k)] = TestRun(capture(args), kEnv, dir_->string(), 300);
      });
    for (std::thread& t : threads) t.join();
    for (const ProcessResult& r : runs) failures_ += r.exit_code == 0 ? "" : r.output;
    std::vector<std::string> join = {"--join"};
    for (int k = 1; k <= kPieces; ++k) join.push_back(piece_name(k));
    join.insert(join.end(), {"-o", "show.mp4"});
    const ProcessResult j = TestRun(capture(join), kEnv, dir_->string(), 300);
    if (j.exit_code != 0) failures_ += j.output;
    ready_ = true;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "ffmpeg or ffprobe missing (package ffmpeg)";
    ASSERT_EQ(failures_, "");
  }
  static fs::path at(const std::string& name) { return *dir_ / name; }
  static inline fs::path* dir_ = nullptr;
  static inline bool ready_ = false;
  static inline std::string failures_;
};

// The lowest PSNR of any frame of a against b's frame of the same number.
double lowest_psnr(const fs::path& a, const fs::path& b) {
  const ProcessResult r = TestRun(
      {"/usr/bin/ffmpeg", "-hide_banner", "-i", a.string(), "-i", b.string(), "-lavfi", "psnr", "-f", "null", "-"});
  std::smatch m;
  if (!std::regex_search(r.output, m, std::regex("min:([0-9.]+|inf)"))) return -1;
  return m[1] == "inf" ? 1000 : std::stod(m[1]);
}

// One decoded frame's luma, row by row.
struct Luma {
  std::string bytes;
  int width = 0, height = 0;
  int at(int x, int row) const {
    return static_cast<unsigned char>(bytes[static_cast<size_t>(row) * static_cast<size_t>(width) +
                                            static_cast<size_t>(x)]);
  }
};

Luma frame_luma(const fs::path& video, int frame, int width, int height) {
  const fs::path raw = video.string() + ".gray";
  TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", video.string(), "-vf",
           "select=eq(n\\," + std::to_string(frame) + ")", "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "gray",
           raw.string()});
  std::ifstream in(raw, std::ios::binary);
  return {{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, width, height};
}

// The brightest luma in the bars of width bar left and right, leaving out the
// 8 pixels next to the picture, where the encoder's blocks may blur it in.
int brightest_in_bars(const Luma& y, int bar) {
  int brightest = 0;
  for (int row = 0; row < y.height; ++row)
    for (int x = 0; x < y.width; ++x)
      if (x < bar - 8 || x >= y.width - bar + 8) brightest = std::max(brightest, y.at(x, row));
  return brightest;
}

nlohmann::json probe(const fs::path& file) {
  const ProcessResult r = TestRun({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-print_format", "json",
                                   "-show_streams", "-show_format", file.string()});
  return r.exit_code == 0 ? nlohmann::json::parse(r.output) : nlohmann::json{};
}

// The sound track decoded to 32-bit floats, the container's trim applied.
std::string decoded_sound(const fs::path& file) {
  const fs::path raw = file.string() + ".f32";
  TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", file.string(), "-map", "0:a", "-f", "f32le", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(QelCapturePieces, TheJoinIsTheOnePieceCapture) {
  const nlohmann::json one = probe(at("one.mp4")), joined = probe(at("show.mp4"));
  ASSERT_EQ(one["streams"].size(), 2u);
  ASSERT_EQ(joined["streams"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& a = one["streams"][i];
    const auto& b = joined["streams"][i];
    EXPECT_EQ(a["codec_type"], b["codec_type"]);
    for (const char* key : {"nb_read_frames", "duration", "duration_ts", "start_time"})
      EXPECT_EQ(a[key], b[key]) << a["codec_type"] << " " << key;
  }
  EXPECT_EQ(one["format"]["duration"], joined["format"]["duration"]);
  const auto& v = joined["streams"][0]["codec_type"] == "video" ? joined["streams"][0] : joined["streams"][1];
  EXPECT_EQ(v["nb_read_frames"], "180");
  // The sound is encoded once over the whole span, as the one piece does.
  const std::string a = decoded_sound(at("one.mp4")), b = decoded_sound(at("show.mp4"));
  // Raw decoding keeps the padding of the last AAC frame (the durations,
  // compared above, are exact): less than one frame of 1024 more.
  const size_t samples = a.size() / 8;
  EXPECT_GE(samples, size_t{(kTo - kFrom) * 48});
  EXPECT_LT(samples, size_t{(kTo - kFrom) * 48 + 1024});
  EXPECT_TRUE(a == b) << "the joined sound track differs from the one-piece track";
  // Every frame is the one-piece frame but for the encoder's loss (43.7 dB
  // at worst here: the pieces' first frames are key frames of their own).
  EXPECT_GE(lowest_psnr(at("one.mp4"), at("show.mp4")), 36.0);
}

TEST_F(QelCapturePieces, EachPieceStartsWithQelRendersFrameOfItsTime) {
  std::vector<std::string> render = {ShowPath("qel-render")};
  for (int k = 1; k <= kPieces; ++k) {
    // Piece k starts at frame (k - 1) x 180 / 4 of the span.
    const uint32_t t = kFrom + static_cast<uint32_t>(std::nearbyint((k - 1) * 45 * 1000.0 / 60.0));
    render.insert(render.end(), {"--at", std::to_string(t)});
    const nlohmann::json p = probe(at(piece_name(k)));
    ASSERT_EQ(p["streams"].size(), 1u) << "a piece has no sound of its own";
    EXPECT_EQ(p["streams"][0]["nb_read_frames"], "45");
    const ProcessResult x = TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", at(piece_name(k)).string(),
                                     "-vframes", "1", at("first-" + std::to_string(t) + ".png").string()});
    ASSERT_EQ(x.exit_code, 0) << x.output;
  }
  render.insert(render.end(), {"-o", at("rendered").string() + "/"});
  const ProcessResult r = TestRun(render, kEnv, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (int k = 1; k <= kPieces; ++k) {
    const uint32_t t = kFrom + static_cast<uint32_t>(std::nearbyint((k - 1) * 45 * 1000.0 / 60.0));
    const std::string ms = std::to_string(t);
    EXPECT_GE(lowest_psnr(at("rendered/frame-" + ms + ".png"), at("first-" + ms + ".png")), 36.0)
        << "piece " << k << " at " << t << " ms";
  }
}

// Files that are not the pieces of one capture in order: a message, code 1
// and no output file.
TEST(QelCaptureJoin, RefusesWhatIsNotThePiecesOfOneCaptureInOrder) {
  if (!TestHave("ffmpeg")) GTEST_SKIP() << "ffmpeg missing (package ffmpeg)";
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-join-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::vector<std::string> span = {"--from", "11000", "--to", "11200"};
  for (const char* k : {"1", "2", "3"}) {
    std::vector<std::string> args = span;
    args.insert(args.end(), {"--segment", std::string(k) + "/3", "-o", std::string("p") + k + ".mp4"});
    ASSERT_EQ(TestRun(capture(args), kEnv, dir.string(), 120).exit_code, 0);
  }
  std::vector<std::string> other = span;
  other.insert(other.end(), {"--crf", "30", "--segment", "2/3", "-o", "other.mp4"});
  ASSERT_EQ(TestRun(capture(other), kEnv, dir.string(), 120).exit_code, 0);
  const std::vector<std::string> whole = {"--from", "11000", "--to", "11100", "-o", "whole.mp4"};
  ASSERT_EQ(TestRun(capture(whole), kEnv, dir.string(), 120).exit_code, 0);
  std::ofstream(dir / "text.mp4") << "not a video";
  struct Case {
    std::vector<std::string> files;
    std::string says;
  } cases[] = {
      {{"p1.mp4", "p2.mp4"}, "piece 3/3 is missing"},
      {{"p1.mp4", "other.mp4", "p3.mp4"}, "other.mp4 is a piece of another capture than p1.mp4"},
      {{"p1.mp4", "p2.mp4", "p2.mp4", "p3.mp4"}, "p2.mp4 and p2.mp4 are the same piece, 2/3"},
      {{"p1.mp4", "p3.mp4", "p2.mp4"}, "out of order: p3.mp4 is piece 3/3 but comes 2nd"},
      {{"p1.mp4", "p2.mp4", "whole.mp4"}, "whole.mp4 is not a piece of a capture"},
      {{"p1.mp4", "text.mp4", "p3.mp4"}, "text.mp4 is not a piece of a capture"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--join"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"-o", "joined.mp4"});
    const ProcessResult r = TestRun(capture(args), kEnv, dir.string(), 60);
    EXPECT_EQ(r.exit_code, 1) << c.says << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find("joined"), std::string::npos) << e.path();
  }
  // The right files in the right order join.
  const ProcessResult ok = TestRun(capture({"--join", "p1.mp4", "p2.mp4", "p3.mp4", "-o", "joined.mp4"}), kEnv,
                                   dir.string(), 60);
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_TRUE(fs::exists(dir / "joined.mp4"));
  fs::remove_all(dir);
}

TEST(QelCaptureOptions, BadPiecesAndSizesAreUsageErrors) {
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-options-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--segment", "0/4"}, "--segment"},      {{"--segment", "5/4"}, "--segment"},
      {{"--segment", "1/0"}, "--segment"},      {{"--segment", "a/b"}, "--segment"},
      {{"--segment", "1/4x"}, "--segment"},     {{"--segment", "-1/4"}, "--segment"},
      {{"--size", "3841x2160"}, "--size"},      {{"--size", "16x16"}, "--size"},
      {{"--size", "1920x1081"}, "--size"},      {{"--size", "7682x4320"}, "--size"},
      // More pieces than the span's 6 frames.
      {{"--from", "0", "--to", "100", "--segment", "1/7"}, "7 pieces of 6 frames"},
      {{"--segment", "1/2", "--join", "a.mp4"}, "--join"},
      {{"--size", "3840x2160", "--join", "a.mp4"},
       "--join: takes the capture's options from its pieces: leave out --size"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "x.mp4"});
    const ProcessResult r = TestRun(capture(args), {"DISPLAY="}, dir.string(), 60);
    EXPECT_EQ(r.exit_code, 64) << c.args[1] << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args[1] << "\n" << r.output;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// Frames larger than 800 x 600 are drawn at their own size: the stream as a
// player sees it, and the bars beside a 4:3 picture in a 16:9 frame black.
TEST(QelCaptureNative, LargeFramesHaveTheirSizeLevelAndColourTags) {
  if (!TestHave("ffprobe") || !TestHave("ffmpeg")) GTEST_SKIP() << "ffmpeg or ffprobe missing (package ffmpeg)";
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-native-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* size;
    int width, height, picture_width;
    int level;
  } cases[] = {{"1440x1080", 1440, 1080, 1440, 42}, {"3840x2160", 3840, 2160, 2880, 52}};
  for (const Case& c : cases) {
    const fs::path out = dir / (std::string(c.size) + ".mp4");
    // A tenth of a second in window 2.
    const ProcessResult r =
        TestRun(capture({"--from", "14000", "--to", "14100", "--size", c.size, "-o", out.string()}), kEnv, {}, 300);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const nlohmann::json j = probe(out);
    ASSERT_FALSE(j.is_null());
    const auto& v = j["streams"][0]["codec_type"] == "video" ? j["streams"][0] : j["streams"][1];
    EXPECT_EQ(v["width"], c.width);
    EXPECT_EQ(v["height"], c.height);
    EXPECT_EQ(v["avg_frame_rate"], "60/1");
    EXPECT_EQ(v["nb_read_frames"], "6");
    EXPECT_EQ(v["level"], c.level);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    for (const char* tag : {"color_space", "color_transfer", "color_primaries"}) EXPECT_EQ(v[tag], "bt709") << tag;
    EXPECT_EQ(v["color_range"], "tv");

    // The luma of the last frame: the bars (a few pixels off their edge, where
    // the encoder's blocks may blur the picture into them) are black, the
    // picture is not.
    const Luma y = frame_luma(out, 5, c.width, c.height);
    ASSERT_EQ(y.bytes.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    const int bar = (c.width - c.picture_width) / 2;
    const int brightest_bar = brightest_in_bars(y, bar);
    long picture_sum = 0;
    for (int row = 0; row < c.height; ++row)
      for (int x = bar; x < c.width - bar; ++x) picture_sum += y.at(x, row);
    EXPECT_LE(brightest_bar, 17) << c.size;  // video-range black is 16
    EXPECT_GT(picture_sum / (long{c.picture_width} * c.height), 17) << c.size;
  }
  fs::remove_all(dir);
}

// A large capture's frame is qel-render's frame of its time at the picture's
// size, but for the encoder's loss; 3840 x 2160 compared in its 2880 x 2160
// centre, its bars black. The third of three frames from 60 s, sharp detail.
TEST(QelCaptureNative, LargeFramesAreQelRendersFrameAtThePicturesSize) {
  if (!TestHave("ffprobe") || !TestHave("ffmpeg")) GTEST_SKIP() << "ffmpeg or ffprobe missing (package ffmpeg)";
  const fs::path dir = fs::temp_directory_path() / ("qel-capture-native-render-" + std::to_string(getpid()));
  fs::create_directories(dir);
  constexpr int kFrame = 2;
  const uint32_t t = 60000 + static_cast<uint32_t>(std::nearbyint(kFrame * 1000.0 / 60.0));
  struct Case {
    const char* size;
    const char* picture;
    int width, height, bar;
    double lowest_db;
  } cases[] = {
      // The encoder's loss at the default quality: 36.1 and 38.4 dB (blue,
      // fine coloured lines in 4:2:0, the lowest); the frame one step off
      // either way: 25.6 to 25.8 dB.
      {"1440x1080", "1440x1080", 1440, 1080, 0, 34.0},
      {"3840x2160", "2880x2160", 3840, 2160, 480, 36.0},
  };
  for (const Case& c : cases) {
    const fs::path out = dir / (std::string(c.size) + ".mp4");
    const ProcessResult r =
        TestRun(capture({"--from", "60000", "--to", "60050", "--size", c.size, "-o", out.string()}), kEnv, {}, 300);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const fs::path captured = dir / (std::string(c.size) + ".png"), rendered = dir / (std::string(c.picture) + "-r.png");
    const std::string crop = "crop=" + std::to_string(c.width - 2 * c.bar) + ":" + std::to_string(c.height) + ":" +
                             std::to_string(c.bar) + ":0";
    const ProcessResult x = TestRun({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", out.string(), "-vf",
                                     "select=eq(n\\," + std::to_string(kFrame) + ")," + crop, "-vframes", "1",
                                     captured.string()});
    ASSERT_EQ(x.exit_code, 0) << x.output;
    const ProcessResult q = TestRun({ShowPath("qel-render"), "--size", c.picture, "--at", std::to_string(t), "-o",
                                     rendered.string()},
                                    kEnv, {}, 300);
    ASSERT_EQ(q.exit_code, 0) << q.output;
    const double db = lowest_psnr(rendered, captured);
    EXPECT_GE(db, c.lowest_db) << c.size;
    if (c.bar > 0) {
      EXPECT_LE(brightest_in_bars(frame_luma(out, kFrame, c.width, c.height), c.bar), 17) << c.size;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
