// The music reader of qel-capture: 44.1 kHz songs read at 48 kHz from any
// position, sample-exact, wrapping at the song's end; and a file that is not
// sound ends with an error that names it; pictures in either byte order make
// the same file.
#include "capture_encoder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

// Two seconds of quiet noise at 44.1 kHz with a full-scale click at 1000 ms
// in the left channel and at 1010 ms in the right.
fs::path write_song() {
  const fs::path path = fs::temp_directory_path() / ("qel-capture-song-" + std::to_string(getpid()) + ".wav");
  std::vector<float> frames(static_cast<size_t>(2 * kRate) * 2);
  uint32_t x = 12345;
  for (float& v : frames) {
    x = x * 1664525u + 1013904223u;
    v = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.02f;
  }
  frames[static_cast<size_t>(kRate) * 2] = 1.0f;
  frames[static_cast<size_t>(kRate + 441) * 2 + 1] = 1.0f;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr);
  sf_writef_float(f, frames.data(), 2 * kRate);
  sf_close(f);
  return path;
}

struct Read {
  std::vector<float> left, right;
};

Read read_music(const fs::path& song, uint32_t from_ms, int frames) {
  CaptureMusic m;
  CaptureMusicOpen(m, song.string(), from_ms, CAPTURE_AUDIO_RATE);
  Read r{std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames))};
  // In uneven pieces, as the capture asks for them.
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, 797);
    CaptureMusicRead(m, r.left.data() + done, r.right.data() + done, n);
    done += n;
  }
  CaptureMusicFree(m);
  return r;
}

size_t peak(const std::vector<float>& v) {
  return static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

class CaptureMusicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { song_ = new fs::path(write_song()); }
  static void TearDownTestSuite() {
    fs::remove(*song_);
    delete song_;
  }
  static inline fs::path* song_ = nullptr;
};

TEST_F(CaptureMusicTest, ClicksLandOnTheSampleOfTheirShowTime) {
  struct Case {
    uint32_t from_ms;
    size_t left, right;  // expected output sample of each click
  } cases[] = {
      {900, 100 * 48, 110 * 48},      // 100 ms after the start
      {0, 1000 * 48, 1010 * 48},      // from the very start
      {2500, 500 * 48, 510 * 48},     // past the end: the song has started again at 2000
      {1900, 1100 * 48, 1110 * 48},   // across the end: the next click is at 3000
  };
  for (const Case& c : cases) {
    const Read r = read_music(*song_, c.from_ms, 1200 * 48);
    EXPECT_EQ(peak(r.left), c.left) << "from " << c.from_ms;
    EXPECT_EQ(peak(r.right), c.right) << "from " << c.from_ms;
  }
}

TEST_F(CaptureMusicTest, AStartAnywhereGivesTheSamplesOfAReadFromTheBeginning) {
  const Read whole = read_music(*song_, 0, 1800 * 48);
  for (uint32_t from : {333u, 900u, 1234u}) {
    const Read part = read_music(*song_, from, 400 * 48);
    const size_t at = size_t{from} * 48;
    double worst = 0;
    for (size_t i = 0; i < part.left.size(); ++i) {
      worst = std::max(worst, std::abs(double{part.left[i]} - double{whole.left[at + i]}));
      worst = std::max(worst, std::abs(double{part.right[i]} - double{whole.right[at + i]}));
    }
    EXPECT_LT(worst, 1e-6) << "from " << from;
  }
}

TEST(CaptureMusic, AFileThatIsNotSoundIsNamedInTheError) {
  const fs::path bad = fs::temp_directory_path() / ("qel-capture-bad-" + std::to_string(getpid()) + ".ogg");
  std::ofstream(bad) << "OggS but not really";
  CaptureMusic m;
  try {
    CaptureMusicOpen(m, bad.string(), 0, CAPTURE_AUDIO_RATE);
    ADD_FAILURE() << "no error";
  } catch (const CaptureError& e) {
    EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
  }
  CaptureMusicFree(m);
  fs::remove(bad);
}

}  // namespace

// The capture reads BGRA, the drawable's own order; the encoder must make the
// same pictures of it as of the RGBA it took before: the same file, byte for
// byte, from the same pixels in either order.
TEST(CaptureEncoder, BgraAndRgbaOfTheSamePixelsGiveTheSameFile) {
  const size_t bytes = size_t{CAPTURE_SOURCE_WIDTH} * CAPTURE_SOURCE_HEIGHT * 4;
  std::vector<uint8_t> rgba(bytes);
  uint32_t x = 987654321;
  for (size_t i = 0; i < bytes; i += 4) {
    // A smooth gradient with noise, so that both chroma planes are busy.
    const size_t p = i / 4, px = p % CAPTURE_SOURCE_WIDTH, py = p / CAPTURE_SOURCE_WIDTH;
    x = x * 1664525u + 1013904223u;
    rgba[i] = static_cast<uint8_t>(px * 255 / CAPTURE_SOURCE_WIDTH ^ (x >> 28));
    rgba[i + 1] = static_cast<uint8_t>(py * 255 / CAPTURE_SOURCE_HEIGHT ^ (x >> 24 & 15));
    rgba[i + 2] = static_cast<uint8_t>((px + py) & 255);
    rgba[i + 3] = 255;
  }
  std::vector<uint8_t> bgra(rgba);
  for (size_t i = 0; i < bytes; i += 4) std::swap(bgra[i], bgra[i + 2]);

  std::string files[2];
  for (int order = 0; order < 2; ++order) {
    const fs::path path =
        fs::temp_directory_path() / ("qel-capture-order-" + std::to_string(getpid()) + "-" + std::to_string(order) + ".mp4");
    CaptureSettings s;
    s.path = path.string();
    s.audio = false;
    s.bgra = order == 1;
    CaptureEncoder enc;
    CaptureOpen(enc, s);
    for (int k = 0; k < 3; ++k) CaptureVideoFrame(enc, (order == 1 ? bgra : rgba).data());
    CaptureClose(enc);
    CaptureFree(enc);
    std::ifstream in(path, std::ios::binary);
    files[order].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(path);
  }
  ASSERT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[0] == files[1]);
}

// Above 800 x 600 the picture is converted with BT.709 into video range and
// placed at the frame's centre, black around it; rows come bottom to top.
TEST(CaptureEncoder, LargeFramesAreBt709WithThePictureCentredAndBlackBars) {
  struct Colour {
    uint8_t r, g, b;
    int y, cb, cr;  // BT.709, video range
  } const top = {255, 0, 0, 63, 102, 240}, bottom = {0, 0, 255, 32, 240, 118};
  const int w = 800, h = 600;  // the 4:3 picture in a 1024 x 600 frame
  std::vector<uint8_t> bgra(size_t{w} * h * 4);
  for (size_t row = 0; row < size_t{h}; ++row)
    for (size_t x = 0; x < size_t{w}; ++x) {
      // GL's first row is the picture's bottom one.
      const Colour& c = row < size_t{h} / 2 ? bottom : top;
      uint8_t* p = &bgra[(row * w + x) * 4];
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
    }
  const fs::path path = fs::temp_directory_path() / ("qel-capture-709-" + std::to_string(getpid()) + ".mp4");
  CaptureSettings s;
  s.path = path.string();
  s.audio = false;
  s.bgra = true;
  s.width = 1024;
  s.height = 600;
  CaptureEncoder enc;
  CaptureOpen(enc, s);
  CaptureVideoFrame(enc, bgra.data());
  // The frame just converted is still in the encoder's picture.
  const AVFrame* f = enc.picture;
  auto at = [&](int plane, int x, int y) { return int{f->data[plane][static_cast<ptrdiff_t>(y) * f->linesize[plane] + x]}; };
  EXPECT_EQ(enc.bar_x, 112);
  for (int y : {0, 299}) {
    EXPECT_EQ(at(0, 112, y), top.y);
    EXPECT_EQ(at(1, 56, y / 2), top.cb);
    EXPECT_EQ(at(2, 399, y / 2), top.cr);
  }
  for (int y : {300, 599}) {
    EXPECT_EQ(at(0, 911, y), bottom.y);
    EXPECT_EQ(at(1, 455, y / 2), bottom.cb);
    EXPECT_EQ(at(2, 100, y / 2), bottom.cr);
  }
  for (int x : {0, 111, 912, 1023}) {
    EXPECT_EQ(at(0, x, 10), 16) << x;
    EXPECT_EQ(at(1, x / 2, 5), 128) << x;
    EXPECT_EQ(at(2, x / 2, 250), 128) << x;
  }
  CaptureClose(enc);
  CaptureFree(enc);
  fs::remove(path);
}

TEST(CaptureEncoder, TheLevelIsTheLowestThatHoldsTheSizeAndRate) {
  struct Case {
    int w, h, fps;
    std::string level;
  } cases[] = {{1440, 1080, 60, "4.2"}, {1920, 1080, 60, "4.2"}, {1920, 1080, 30, "4.0"},
               {3840, 2160, 60, "5.2"}, {3840, 2160, 30, "5.1"}, {7680, 4320, 60, "6.1"},
               {7680, 4320, 240, ""}};
  for (const Case& c : cases) EXPECT_EQ(CaptureLevel(c.w, c.h, c.fps), c.level) << c.w << "x" << c.h << "@" << c.fps;
}
