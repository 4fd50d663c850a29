// The audio layer on a loopback device (what is heard, rendered into
// memory) and on the null output: streams from files and memory with their
// end procedure, gapless hand-over, position and level, samples, reverb,
// bad input and the calls refused on the streaming thread.
#include "audio.h"
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace audiofix;

namespace {

constexpr int kRate = 44100;

std::vector<float> Render(size_t frames) {
  std::vector<float> out(frames * 2, 1.0f);
  EXPECT_TRUE(audRender(out.data(), frames)) << audErrorText(audErrorGetCode());
  return out;
}

// Largest difference between the left (or right) output channel and the
// expected 16-bit source values from frame `from` on.
double MaxDiff(const std::vector<float>& out, size_t from, const std::vector<float>& src, int src_channels,
               int channel = 0) {
  double worst = 0.0;
  const size_t frames = src.size() / static_cast<size_t>(src_channels);
  for (size_t f = 0; f < frames && from + f < out.size() / 2; ++f) {
    const double want = Pcm16(src[f * static_cast<size_t>(src_channels) + static_cast<size_t>(channel)]);
    worst = std::max(worst, std::abs(static_cast<double>(out[(from + f) * 2 + static_cast<size_t>(channel)]) - want));
  }
  return worst;
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(audInit(0, kRate, AUD_DEVICE_LOOPBACK)) << audErrorText(audErrorGetCode()); }
  void TearDown() override { audFree(); }
  TempDir dir;
};

struct EndLog {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> channel{0};
  std::thread::id thread;
};

void RecordEnd(uint32_t, uint32_t channel, uint32_t data, void* user) {
  auto* log = static_cast<EndLog*>(user);
  EXPECT_EQ(data, 0u);
  log->thread = std::this_thread::get_id();
  log->channel = channel;
  ++log->calls;
}

}  // namespace

TEST(AudioLayer, VersionAndCallsBeforeStart) {
  EXPECT_EQ(audGetVersion(), AUD_VERSION);
  EXPECT_EQ(audStreamCreateFile("x.ogg"), 0u);
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_INIT);
  EXPECT_FALSE(audStart());
  EXPECT_FALSE(audFree());
  EXPECT_EQ(audChannelIsActive(0x10000001u), AUD_ACTIVE_STOPPED);
  EXPECT_EQ(audChannelGetPosition(0x10000001u), 0u);
  EXPECT_EQ(audChannelGetLevel(0x10000001u), 0u);
  EXPECT_FALSE(audSetReverb(0, 0.5f, 1.0f, 1.0f));
}

TEST(AudioLayer, NullOutputStartsAndRefusesRendering) {
  // ctest runs every test with the null output of the system's audio library.
  ASSERT_TRUE(audInit(0, kRate, 0)) << audErrorText(audErrorGetCode());
  EXPECT_FALSE(audInit(0, kRate, 0));
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_ALREADY);
  float out[4];
  EXPECT_FALSE(audRender(out, 2));
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_NOTAVAIL);
  EXPECT_TRUE(audStop());
  EXPECT_TRUE(audStart());
  EXPECT_TRUE(audFree());
}

TEST(AudioLayer, DeviceThatDoesNotExistFails) {
  EXPECT_FALSE(audInit(99, kRate, 0));
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_DEVICE);
  EXPECT_FALSE(audInit(0, 100, AUD_DEVICE_LOOPBACK));
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_PARAM);
}

TEST_F(Loopback, FileStreamIsHeardExactlyThenEndsOnTheStreamingThread) {
  const auto src = Sine(2, kRate, 30000, 441.0, 0.5f, 0.25f);
  ASSERT_TRUE(Write(dir.file("a.wav"), kWav, 2, kRate, src));
  const uint32_t s = audStreamCreateFile(dir.file("a.wav").c_str());
  ASSERT_NE(s, 0u);
  EndLog log;
  EXPECT_NE(audStreamSetEnd(s, RecordEnd, &log), 0u);
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_STOPPED);
  ASSERT_TRUE(audStreamPlay(s, true));
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_PLAYING);

  const auto out = Render(40000);
  EXPECT_LT(MaxDiff(out, 0, src, 2, 0), 1e-4);
  EXPECT_LT(MaxDiff(out, 0, src, 2, 1), 1e-4);
  EXPECT_LT(Energy(out, 30000, 40000), 1e-12);  // silence after the end
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.channel, s);
  EXPECT_NE(log.thread, std::this_thread::get_id());
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_STOPPED);
  EXPECT_EQ(audChannelGetPosition(s), 30000u * 4);
  Render(5000);
  EXPECT_EQ(log.calls, 1);  // once per end
  EXPECT_TRUE(audStreamFree(s));
  EXPECT_FALSE(audStreamFree(s));
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_HANDLE);
}

TEST_F(Loopback, MemoryStreamOfOggPlaysAndReportsItsPosition) {
  const auto src = Sine(1, 22050, 22050, 300.0, 0.5f);
  ASSERT_TRUE(Write(dir.file("m.ogg"), kOgg, 1, 22050, src));
  const auto bytes = ReadBytes(dir.file("m.ogg"));
  const uint32_t s = audStreamCreateMemory(bytes.data(), bytes.size());
  ASSERT_NE(s, 0u) << audErrorText(audErrorGetCode());
  ASSERT_TRUE(audStreamPlay(s, false));
  EXPECT_EQ(audChannelGetPosition(s), 0u);
  auto out = Render(kRate / 2);  // half a second of output: a quarter of the song... at twice the rate
  const uint64_t pos = audChannelGetPosition(s);
  // 22050 Hz mono: half a second is 11025 frames of 2 bytes; the position
  // moves in mixing steps.
  EXPECT_NEAR(static_cast<double>(pos), 11025.0 * 2, 1100.0 * 2);
  EXPECT_GT(Energy(out, 2000, kRate / 2), 0.01);  // a mono source is heard on both sides
  EXPECT_GT(Energy(out, 2000, kRate / 2, 1), 0.01);
  out = Render(kRate);
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_STOPPED);
  EXPECT_EQ(audChannelGetPosition(s), 22050u * 2);
}

TEST_F(Loopback, LevelIsThePeakOfTheSamplesPlayingNow) {
  const auto src = Sine(2, kRate, kRate, 441.0, 0.5f, 0.25f);
  ASSERT_TRUE(Write(dir.file("l.wav"), kWav, 2, kRate, src));
  const uint32_t s = audStreamCreateFile(dir.file("l.wav").c_str());
  ASSERT_TRUE(audStreamPlay(s, true));
  Render(5000);
  const uint32_t level = audChannelGetLevel(s);
  EXPECT_NEAR(static_cast<double>(level & 0xFFFF), 16384.0, 40.0);
  EXPECT_NEAR(static_cast<double>(level >> 16), 8192.0, 40.0);
  Render(kRate);
  EXPECT_EQ(audChannelGetLevel(s), 0u);  // ended
}

namespace {

// The end procedure starts the next stream: it must follow without a gap,
// and calling into the layer from there must not dead-lock.
struct Chain {
  std::string path;
  int restarts = 0;
  uint32_t current = 0;
};

void ChainNext(uint32_t, uint32_t, uint32_t, void* user) {
  auto* c = static_cast<Chain*>(user);
  if (c->restarts == 3) return;
  ++c->restarts;
  c->current = audStreamCreateFile(c->path.c_str());
  audStreamSetEnd(c->current, ChainNext, c);
  audStreamPlay(c->current, true);
  EXPECT_FALSE(audRender(nullptr, 0));  // refused here, not dead-locked
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_THREAD);
  EXPECT_FALSE(audFree());
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_THREAD);
}

}  // namespace

TEST_F(Loopback, StreamStartedAtTheEndFollowsWithoutAGap) {
  // 10000 frames is not a multiple of the buffer or mixing sizes; 441 Hz
  // fits 100 frames, so the joined song is one continuous sine.
  const auto one = Sine(2, kRate, 10000, 441.0, 0.5f, 0.5f);
  ASSERT_TRUE(Write(dir.file("c.wav"), kWav, 2, kRate, one));
  Chain chain{dir.file("c.wav")};
  chain.current = audStreamCreateFile(chain.path.c_str());
  audStreamSetEnd(chain.current, ChainNext, &chain);
  ASSERT_TRUE(audStreamPlay(chain.current, true));
  const auto out = Render(50000);
  EXPECT_EQ(chain.restarts, 3);
  const auto four = Sine(2, kRate, 40000, 441.0, 0.5f, 0.5f);
  EXPECT_LT(MaxDiff(out, 0, four, 2), 1e-4);
  EXPECT_LT(Energy(out, 40000, 50000), 1e-12);
}

TEST_F(Loopback, SamplesPlayRestartAndStop) {
  // 0.3 s of tone.
  ASSERT_TRUE(Write(dir.file("s.wav"), kWav, 1, kRate, Sine(1, kRate, 13230, 1000.0, 0.5f)));
  const uint32_t m = audSampleLoad(dir.file("s.wav").c_str());
  ASSERT_NE(m, 0u);
  EXPECT_EQ(audChannelIsActive(m), AUD_ACTIVE_STOPPED);
  ASSERT_TRUE(audSamplePlay(m));
  EXPECT_EQ(audChannelIsActive(m), AUD_ACTIVE_PLAYING);
  auto out = Render(8820);  // 0.2 s
  EXPECT_GT(Energy(out, 0, 8820), 0.01);
  ASSERT_TRUE(audSamplePlay(m));  // restart: 0.3 s more from here
  out = Render(8820);
  EXPECT_GT(Energy(out, 6000, 8820), 0.01);  // without the restart this part is silent
  out = Render(8820);
  EXPECT_GT(Energy(out, 0, 3000), 0.01);
  EXPECT_LT(Energy(out, 6000, 8820), 1e-12);
  EXPECT_EQ(audChannelIsActive(m), AUD_ACTIVE_STOPPED);

  ASSERT_TRUE(audSamplePlay(m));
  Render(2000);
  ASSERT_TRUE(audSampleStop(m));
  EXPECT_EQ(audChannelIsActive(m), AUD_ACTIVE_STOPPED);
  out = Render(4000);
  EXPECT_LT(Energy(out, 1024, 4000), 1e-12);
}

TEST_F(Loopback, OutputStopPausesTheMixAndStartResumesIt) {
  // Long enough that the decoder is not at its end: an ended stream is no
  // longer active while its last buffers play.
  const auto src = Sine(2, kRate, kRate * 2, 441.0, 0.5f, 0.5f);
  ASSERT_TRUE(Write(dir.file("p.wav"), kWav, 2, kRate, src));
  const uint32_t s = audStreamCreateFile(dir.file("p.wav").c_str());
  ASSERT_TRUE(audStreamPlay(s, true));
  auto out = Render(5000);
  ASSERT_TRUE(audStop());
  const uint64_t pos = audChannelGetPosition(s);
  out = Render(5000);
  EXPECT_EQ(Energy(out, 0, 5000), 0.0);
  EXPECT_EQ(audChannelGetPosition(s), pos);
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_PLAYING);
  ASSERT_TRUE(audStart());
  out = Render(5000);
  EXPECT_GT(Energy(out, 0, 5000), 0.01);
}

// Mean square of the output 0.1 s to 0.4 s after a 50 ms burst ends.
static double TailEnergy(uint32_t burst) {
  EXPECT_TRUE(audSamplePlay(burst));
  const auto out = Render(2205 + 17640);
  return Energy(out, 2205 + 4410, 2205 + 17640);
}

TEST_F(Loopback, ReverbFillsTheTailAndSwitchesOff) {
  ASSERT_TRUE(Write(dir.file("b.wav"), kWav, 1, kRate, Sine(1, kRate, 2205, 700.0, 0.8f)));
  const uint32_t burst = audSampleLoad(dir.file("b.wav").c_str());
  ASSERT_NE(burst, 0u);
  const double off = TailEnergy(burst);
  ASSERT_TRUE(audSetReverb(0, 0.5f, 1.493f, 0.5f));
  const double generic = TailEnergy(burst);
  EXPECT_GT(Decibels(generic), -60.0);
  EXPECT_GT(Decibels(generic), Decibels(off) + 40.0);
  ASSERT_TRUE(audSetReverb(26, 0.0f, -1.0f, -1.0f));
  Render(kRate * 2);  // let the room fall silent
  EXPECT_LT(Decibels(TailEnergy(burst)), -100.0);
  // A longer decay keeps more of the tail.
  ASSERT_TRUE(audSetReverb(7, 0.5f, 8.0f, 1.0f));
  const double long_decay = TailEnergy(burst);
  Render(kRate * 10);
  ASSERT_TRUE(audSetReverb(7, -1.0f, 0.3f, -1.0f));
  const double short_decay = TailEnergy(burst);
  EXPECT_GT(long_decay, short_decay * 2);
  ASSERT_TRUE(audSetReverb(-1, 0.0f, -1.0f, -1.0f));
}

TEST_F(Loopback, BadInputIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    audError error;
  };
  std::vector<unsigned char> wav_header;
  {
    ASSERT_TRUE(Write(dir.file("h.wav"), kWav, 1, kRate, Sine(1, kRate, 1000, 440.0, 0.5f)));
    wav_header = ReadBytes(dir.file("h.wav"));
    wav_header.resize(44);  // header only: no frames
  }
  std::vector<unsigned char> three_channels;
  {
    std::vector<float> data(3 * 500, 0.25f);
    ASSERT_TRUE(Write(dir.file("3.wav"), kWav, 3, kRate, data));
    three_channels = ReadBytes(dir.file("3.wav"));
  }
  std::vector<unsigned char> ogg_start;
  {
    ASSERT_TRUE(Write(dir.file("o.ogg"), kOgg, 2, kRate, Sine(2, kRate, kRate, 440.0, 0.5f, 0.5f)));
    ogg_start = ReadBytes(dir.file("o.ogg"));
    ogg_start.resize(60);  // cut inside the first page
  }
  const std::vector<Case> cases = {
      {"text.wav", std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}, AUD_ERROR_FORMAT},
      {"empty.wav", {}, AUD_ERROR_FORMAT},
      {"noframes.wav", wav_header, AUD_ERROR_FORMAT},
      {"three.wav", three_channels, AUD_ERROR_FORMAT},
      {"cut.ogg", ogg_start, AUD_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.file(c.name), c.bytes);
    EXPECT_EQ(audStreamCreateFile(dir.file(c.name).c_str()), 0u);
    EXPECT_EQ(audErrorGetCode(), c.error);
    EXPECT_EQ(audSampleLoad(dir.file(c.name).c_str()), 0u);
    EXPECT_EQ(audErrorGetCode(), c.error);
    if (!c.bytes.empty()) {
      EXPECT_EQ(audStreamCreateMemory(c.bytes.data(), c.bytes.size()), 0u);
      EXPECT_EQ(audErrorGetCode(), c.error);
    }
  }
  EXPECT_EQ(audStreamCreateFile(dir.file("missing.ogg").c_str()), 0u);
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_FILEOPEN);
  EXPECT_EQ(audSampleLoad(dir.file("missing.wav").c_str()), 0u);
  EXPECT_EQ(audErrorGetCode(), AUD_ERROR_FILEOPEN);
  EXPECT_EQ(audStreamCreateFile(dir.path().string().c_str()), 0u);  // a directory
  EXPECT_EQ(audStreamCreateMemory(nullptr, 10), 0u);
  EXPECT_EQ(audStreamCreateFile(nullptr), 0u);
  EXPECT_FALSE(audSamplePlay(0));
  EXPECT_FALSE(audStreamPlay(0, true));
  EXPECT_EQ(audStreamSetEnd(0, RecordEnd, nullptr), 0u);
}

TEST_F(Loopback, StreamThatFailsMidwayEndsAsAtItsEnd) {
  // An Ogg file cut in its middle: what decodes is heard, then the end.
  ASSERT_TRUE(Write(dir.file("full.ogg"), kOgg, 2, kRate, Noise(2, kRate * 4, 0.5f)));
  auto bytes = ReadBytes(dir.file("full.ogg"));
  bytes.resize(bytes.size() / 2);
  for (size_t i = bytes.size() - 200; i < bytes.size(); ++i) bytes[i] ^= 0x5A;  // and damaged
  const uint32_t s = audStreamCreateMemory(bytes.data(), bytes.size());
  ASSERT_NE(s, 0u) << audErrorText(audErrorGetCode());
  EndLog log;
  audStreamSetEnd(s, RecordEnd, &log);
  ASSERT_TRUE(audStreamPlay(s, true));
  const auto out = Render(kRate * 4);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(audChannelIsActive(s), AUD_ACTIVE_STOPPED);
  EXPECT_GT(Energy(out, 0, kRate), 0.01);
  EXPECT_LT(Energy(out, kRate * 3, kRate * 4), 1e-12);
}

TEST_F(Loopback, FreeWhilePlayingReleasesEverything) {
  ASSERT_TRUE(Write(dir.file("f.wav"), kWav, 2, kRate, Sine(2, kRate, kRate, 441.0, 0.5f, 0.5f)));
  ASSERT_TRUE(Write(dir.file("g.wav"), kWav, 1, kRate, Sine(1, kRate, kRate, 441.0, 0.5f)));
  for (int i = 0; i < 3; ++i) {
    const uint32_t s = audStreamCreateFile(dir.file("f.wav").c_str());
    ASSERT_TRUE(audStreamPlay(s, true));
    const uint32_t m = audSampleLoad(dir.file("g.wav").c_str());
    ASSERT_TRUE(audSamplePlay(m));
    Render(3000);
  }
  EXPECT_TRUE(audFree());
  EXPECT_TRUE(audInit(0, kRate, AUD_DEVICE_LOOPBACK));
  const auto out = Render(3000);
  EXPECT_EQ(Energy(out, 0, 3000), 0.0);
}

TEST(AudioLayerExit, ProcessEndsWithItsOwnCodeWhileTheLayerRuns) {
  // An error exit after start-up (the show's asset failures) must keep its
  // exit code: the streaming thread is stopped on the way out.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        audInit(0, kRate, AUD_DEVICE_LOOPBACK);
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(
      {
        audInit(0, kRate, 0);
        std::exit(6);
      },
      ::testing::ExitedWithCode(6), "");
}
