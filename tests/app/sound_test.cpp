// The sound module: play modes heard through a loopback device (the mix
// rendered into memory), samples by index and by name, reverb presets, the
// tables' limits, bad songs and samples, a failed start-up, and the show's
// exit code when no audio device can be opened.
#include "sound.h"

#include "../audio/audio_fixtures.h"
#include "audio.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace audiofix;

namespace {

// Tests of the sound module that judge it mainly by the samples it puts out. A fixture test starts
// from a reset module opened on a loopback device, writes its own audio files into a temporary
// folder, adds them to the song or sample table and plays them. RenderWatching then pulls the mix
// block by block, which moves playback on without waiting for real time, and notes when the
// current stream was replaced. The tests compare the returned samples, their energy and the
// module's globals with values worked out from frame counts. The tests outside the fixture cover a
// failed start, an output that is not loopback and the show run as its own process.
constexpr int kRate = 44100;

// One replacement of the current stream. The frame is the end of the block in which it was
// noticed, counted from the start of the RenderWatching call, so it is only exact to a block of
// 1024 frames.
struct Change {
  size_t frame;
  int32_t song;
};

// Renders `frames` of output in mixing blocks and notes every change of the
// current stream (a song started by the end procedure) with its song.
std::vector<float> RenderWatching(size_t frames, std::vector<Change>* changes = nullptr) {
  // Two floats a frame, left then right, so frame f has its left sample at out[f * 2].
  std::vector<float> out(frames * 2);
  // The stream already playing at the call is the starting point, so a song started by PlaySong
  // beforehand is not counted as a change.
  uint32_t stream = CurrentStream;
  for (size_t at = 0; at < frames; at += 1024) {
    // The last block is cut to what remains: 4100 frames are four blocks of 1024 and one of 4.
    const size_t n = std::min<size_t>(1024, frames - at);
    EXPECT_TRUE(audRender(out.data() + at * 2, n));
    // Handles are compared, not song indexes, so a song that restarts itself counts as a change
    // too. The check comes once a block, so two replacements inside one block would be noted as
    // one.
    if (CurrentStream != stream) {
      stream = CurrentStream;
      if (changes) changes->push_back({at + n, CurrentSong});
    }
  }
  return out;
}

// Resets the module around each test, since its tables and settings are globals that would carry
// over. The loopback flag has to be set before AudioInit opens the device, because audRender pulls
// from that device. A failed start in SetUp keeps the test body from running.
class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLoadBase();
    SoundReset();
    SoundDeviceFlags = AUD_DEVICE_LOOPBACK;
    ASSERT_EQ(AudioInit(0, nullptr), 0);
  }
  void TearDown() override { SoundReset(); }

  // A stereo sine song in a WAV file.
  std::string Song(const std::string& name, size_t frames, double hz, float left = 0.5f, float right = 0.5f) {
    const std::string path = dir.file(name);
    // ASSERT_TRUE works only in functions returning void, so a failed write is recorded here and
    // the path is returned all the same.
    EXPECT_TRUE(Write(path, kWav, 2, kRate, Sine(2, kRate, frames, hz, left, right)));
    return path;
  }

  // Destroyed after TearDown, so the audio files outlast the SoundReset made there.
  TempDir dir;
};

}  // namespace

TEST_F(Sound, InitialStateAndTheShowsSequence) {
  EXPECT_EQ(PlayMode, 1);
  // The tables keep the index of their last entry, not a count, so -1 means empty.
  EXPECT_EQ(SongLast, -1);
  EXPECT_EQ(SampleLast, -1);
  EXPECT_EQ(CurrentSong, -1);
  EXPECT_EQ(CurrentStream, 0u);
  EXPECT_FALSE(AudioFailed);
  EXPECT_EQ(sizeof(SongList) / sizeof(SongList[0]), 32u);
  EXPECT_EQ(sizeof(SampleList) / sizeof(SampleList[0]), 128u);
  const std::string path = Song("music.wav", kRate, 441.0);
  EXPECT_EQ(AddSongFile(path), 0);
  EXPECT_STREQ(SongSource(0), path.c_str());
  EXPECT_FALSE(SongList[0].memory);
  // A length is kept for songs in memory only; for a file it stays 0.
  EXPECT_EQ(SongList[0].length, 0u);
  EXPECT_EQ(SongSource(1), nullptr);
  EXPECT_EQ(SongSource(-1), nullptr);
  ASSERT_TRUE(PlaySong(0));
  EXPECT_EQ(CurrentSong, 0);
  EXPECT_NE(CurrentStream, 0u);
  const auto out = RenderWatching(4096);
  EXPECT_GT(Energy(out, 0, 4096), 0.05);  // heard from the first frame on
  // One period of 441 Hz is 100 frames, so 64 frames hold more than half a period. Silence at the
  // start would show here, where the longer window could hide it.
  EXPECT_GT(Energy(out, 0, 64), 0.01);
  AudioDone();
}

TEST_F(Sound, ModeOneRestartsTheSongWithoutAGap) {
  // One second of a 441 Hz tone: 441 whole periods, so the song played over
  // and over is one continuous sine, sample for sample.
  AddSongFile(Song("one.wav", kRate, 441.0));
  ASSERT_TRUE(PlaySong(0));
  std::vector<Change> changes;
  // 242550 frames are 5.5 seconds, so the one-second song ends at 1, 2, 3, 4 and 5 seconds.
  const auto out = RenderWatching(kRate * 11 / 2, &changes);
  // Five restarts are heard; the sixth may already be prepared.
  EXPECT_GE(changes.size(), 5u);
  EXPECT_LE(changes.size(), 6u);
  for (const Change& c : changes) EXPECT_EQ(c.song, 0);
  double worst = 0.0;
  for (size_t f = 0; f < out.size() / 2; ++f) {
    // The expected value goes through the same 16-bit rounding as the WAV file. A step of 16 bits
    // is about 0.00003, so the limit of 0.0001 allows some three steps, while a slip of one frame
    // near a zero crossing would be off by about 0.03.
    const double want = Pcm16(0.5f * static_cast<float>(std::sin(2.0 * kPi * 441.0 * static_cast<double>(f % kRate) / kRate)));
    worst = std::max(worst, std::abs(static_cast<double>(out[f * 2]) - want));
  }
  EXPECT_LT(worst, 1e-4);
}

TEST_F(Sound, ModeOneWithAnOggSongHasNoSilentBlock) {
  // The show's case: an Ogg Vorbis song restarting from its end procedure.
  const std::string path = dir.file("one.ogg");
  ASSERT_TRUE(Write(path, kOgg, 2, kRate, Sine(2, kRate, kRate, 441.0, 0.5f, 0.5f)));
  AddSongFile(path);
  ASSERT_TRUE(PlaySong(0));
  std::vector<Change> changes;
  // 3.5 seconds of a one-second song: three restarts are heard, and a fourth may be prepared
  // ahead.
  const auto out = RenderWatching(kRate * 7 / 2, &changes);
  EXPECT_GE(changes.size(), 3u);
  EXPECT_LE(changes.size(), 4u);
  // Vorbis is lossy, so samples cannot be compared with the sine as for a WAV file. A block of 256
  // frames spans about two and a half periods, enough for a steady energy near 0.125, the mean
  // square of a sine of amplitude 0.5.
  for (size_t at = 0; at + 256 <= out.size() / 2; at += 256) {
    ASSERT_GT(Energy(out, at, at + 256), 0.05) << "quiet block at frame " << at;
  }
}

TEST_F(Sound, ModeTwoWithOneSongReplaysIt) {
  // A song shorter than the layer's look-ahead, 110 periods of 441 Hz.
  AddSongFile(Song("a.wav", 11000, 441.0));
  SetPlayMode(2);
  ASSERT_TRUE(PlaySong(0));
  std::vector<Change> changes;
  // The song ends at frames 11000, 22000, 33000 and 44000, all inside the 44100 rendered, hence at
  // least four changes; the look-ahead may add more.
  const auto out = RenderWatching(kRate, &changes);
  EXPECT_GE(changes.size(), 4u);
  EXPECT_LE(changes.size(), 6u);
  for (const Change& c : changes) EXPECT_EQ(c.song, 0);
  // 11000 frames are whole periods, so the repeated song must match one unbroken sine over the
  // full second.
  const auto sine = Sine(2, kRate, kRate, 441.0, 0.5f, 0.5f);
  double worst = 0.0;
  for (size_t f = 0; f < kRate; ++f)
    worst = std::max(worst, std::abs(static_cast<double>(out[f * 2]) - static_cast<double>(Pcm16(sine[f * 2]))));
  EXPECT_LT(worst, 1e-4);
}

TEST_F(Sound, ModeTwoNeverReplaysTheSongThatJustEnded) {
  AddSongFile(Song("a.wav", 6000, 300.0));
  AddSongFile(Song("b.wav", 6000, 500.0));
  AddSongFile(Song("c.wav", 6000, 700.0));
  SetPlayMode(2);
  ASSERT_TRUE(PlaySong(1));
  std::vector<Change> changes;
  // 176400 frames hold 29 songs of 6000 frames; asking for 25 changes leaves some slack.
  RenderWatching(kRate * 4, &changes);
  ASSERT_GE(changes.size(), 25u);
  std::set<int32_t> seen;
  // Song 1 was started before RenderWatching and is not among the changes, so the comparison has
  // to begin with it.
  int32_t previous = 1;
  for (const Change& c : changes) {
    EXPECT_NE(c.song, previous) << "at frame " << c.frame;
    EXPECT_GE(c.song, 0);
    EXPECT_LE(c.song, 2);
    seen.insert(c.song);
    previous = c.song;
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Sound, ModeTwoGivesUpWhenNoOtherSongStarts) {
  LogCapture log;
  AddSongFile(Song("a.wav", 6000, 300.0));
  // Adding a song does not open its file, so the missing one takes a place in the list and fails
  // only when it is to be played. It is the one alternative to song 0 here.
  AddSongFile(dir.file("missing.ogg"));
  SetPlayMode(2);
  ASSERT_TRUE(PlaySong(0));
  RenderWatching(20000);
  EXPECT_EQ(CurrentSong, 0);
  EXPECT_NE(log.text().find("no song of the play-list would start after 16 tries"), std::string::npos) << log.text();
}

TEST_F(Sound, ModeZeroAndOtherModesLetTheSongEnd) {
  // 0 is the mode for playing once; 3 and -1 stand for values that are neither 1 nor 2 and must
  // act the same. The module is set up anew for each, so no song or mode carries over.
  for (const int32_t mode : {0, 3, -1}) {
    SCOPED_TRACE(mode);
    SoundReset();
    SoundDeviceFlags = AUD_DEVICE_LOOPBACK;
    ASSERT_EQ(AudioInit(0, nullptr), 0);
    AddSongFile(Song("a.wav", 6000, 300.0));
    SetPlayMode(mode);
    ASSERT_TRUE(PlaySong(0));
    std::vector<Change> changes;
    const auto out = RenderWatching(20000, &changes);
    EXPECT_TRUE(changes.empty());
    // The song ends at frame 6000; the 2000 frames after it are left out so that only settled
    // silence is measured.
    EXPECT_LT(Energy(out, 8000, 20000), 1e-12);
    // The handle of the ended song stays in CurrentStream, so its state can still be asked for.
    EXPECT_EQ(audChannelIsActive(CurrentStream), AUD_ACTIVE_STOPPED);
  }
}

TEST_F(Sound, PlaySongOutOfRangeChangesNothing) {
  AddSongFile(Song("a.wav", kRate, 300.0));
  AddSongFile(Song("b.wav", kRate, 500.0));
  AddSongFile(Song("c.wav", kRate, 700.0));
  ASSERT_TRUE(PlaySong(2));
  RenderWatching(2048);
  const uint32_t stream = CurrentStream;
  EXPECT_FALSE(PlaySong(5));
  // With three songs the valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_FALSE(PlaySong(3));
  EXPECT_FALSE(PlaySong(-1));
  EXPECT_EQ(CurrentSong, 2);
  EXPECT_EQ(CurrentStream, stream);
  EXPECT_EQ(audChannelIsActive(stream), AUD_ACTIVE_PLAYING);
  const auto out = RenderWatching(2048);
  EXPECT_GT(Energy(out, 0, 2048), 0.05);
}

TEST_F(Sound, PlaySongSwitchesSongsAndClearSongsEmptiesTheList) {
  AddSongFile(Song("a.wav", kRate, 300.0));
  AddSongFile(Song("b.wav", kRate, 500.0));
  ASSERT_TRUE(PlaySong(0));
  // Kept because PlaySong puts a new handle in CurrentStream, and the old stream has to be asked
  // for its state afterwards.
  const uint32_t first = CurrentStream;
  RenderWatching(4096);
  ASSERT_TRUE(PlaySong(1));
  EXPECT_EQ(CurrentSong, 1);
  EXPECT_EQ(audChannelIsActive(first), AUD_ACTIVE_STOPPED);  // stopped and freed
  EXPECT_EQ(audChannelIsActive(CurrentStream), AUD_ACTIVE_PLAYING);
  ClearSongs();
  EXPECT_EQ(SongLast, -1);
  EXPECT_EQ(SongList[0].source, nullptr);
  EXPECT_EQ(SongList[1].source, nullptr);
  EXPECT_FALSE(PlaySong(0));
  // Indexes start from 0 again once the list is cleared.
  EXPECT_EQ(AddSongFile("x.ogg"), 0);
}

TEST_F(Sound, SongsFromMemory) {
  const std::string path = dir.file("m.ogg");
  ASSERT_TRUE(Write(path, kOgg, 2, kRate, Sine(2, kRate, kRate / 2, 441.0, 0.5f, 0.5f)));
  const auto bytes = ReadBytes(path);
  const int32_t i = AddSongMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(SongList[0].memory);
  EXPECT_EQ(SongList[0].length, bytes.size());
  // The table holds the caller's own pointer, not a copy of the bytes.
  EXPECT_EQ(SongSource(0), reinterpret_cast<const char*>(bytes.data()));
  ASSERT_TRUE(PlaySong(0));
  std::vector<Change> changes;
  // The song is 22050 frames long and 55125 are rendered, so it ends at 22050 and 44100; a third
  // start may be prepared.
  const auto out = RenderWatching(kRate * 5 / 4, &changes);
  EXPECT_GE(changes.size(), 2u);  // mode 1
  EXPECT_LE(changes.size(), 3u);
  EXPECT_GT(Energy(out, 0, 4096), 0.05);
}

TEST_F(Sound, BadSongsAreRefusedAndTheCurrentSongStays) {
  LogCapture log;
  const char text[] = "this is not audio at all";
  // sizeof counts the closing zero byte, so 25 bytes are written.
  WriteBytes(dir.file("text.ogg"), std::vector<unsigned char>(text, text + sizeof text));
  AddSongFile(Song("good.wav", kRate, 441.0));
  AddSongFile(dir.file("missing.ogg"));
  AddSongFile(dir.file("text.ogg"));
  AddSongMemory(text, sizeof text);
  AddSongMemory(text, 0);
  ASSERT_TRUE(PlaySong(0));
  // The songs at 1 to 4 are a missing file, a file of text, the same text in memory and a memory
  // song of length 0.
  for (int32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(PlaySong(i));
    EXPECT_EQ(CurrentSong, 0);
  }
  EXPECT_NE(log.text().find("sound: cannot play \"" + dir.file("missing.ogg") + "\": the file cannot be opened"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("sound: cannot play song in memory: not a playable audio file"), std::string::npos);
  // A song that breaks off in the middle ends there, and mode 1 starts it again.
  const std::string cut = dir.file("cut.ogg");
  ASSERT_TRUE(Write(cut, kOgg, 2, kRate, Noise(2, kRate * 2, 0.5f)));
  auto bytes = ReadBytes(cut);
  // Half the bytes of a two-second file leave roughly one second of sound, so rendering three
  // seconds has room for the two restarts asked for.
  bytes.resize(bytes.size() / 2);
  WriteBytes(cut, bytes);
  const int32_t c = AddSongFile(cut);
  ASSERT_TRUE(PlaySong(c));
  std::vector<Change> changes;
  RenderWatching(kRate * 3, &changes);
  EXPECT_GE(changes.size(), 2u);
  for (const Change& ch : changes) EXPECT_EQ(ch.song, c);
}

TEST_F(Sound, PositionAndLevelOfTheCurrentSong) {
  EXPECT_EQ(SongPosition(), 0u);
  EXPECT_EQ(SongLevel(), 0u);
  AddSongFile(Song("l.wav", kRate, 441.0, 0.5f, 0.25f));
  ASSERT_TRUE(PlaySong(0));
  RenderWatching(10240);
  // The position is in bytes of 16-bit stereo, 4 to a frame: 10240 frames give 40960.
  EXPECT_EQ(SongPosition(), 10240u * 4);
  const uint32_t level = SongLevel();
  // The left peak is in the low 16 bits and the right one in the high 16, on a scale where 1.0 is
  // 32768: 0.5 gives 16384 and 0.25 gives 8192. Different volumes on the two sides would reveal a
  // swap.
  EXPECT_NEAR(static_cast<double>(level & 0xFFFF), 16384.0, 40.0);
  EXPECT_NEAR(static_cast<double>(level >> 16), 8192.0, 40.0);
}

TEST_F(Sound, SamplesPlayByIndexAndRestart) {
  LogCapture log;
  ASSERT_TRUE(Write(dir.file("tone.wav"), kWav, 1, kRate, Sine(1, kRate, 13230, 1000.0, 0.5f)));  // 0.3 s
  const int32_t i = LoadSample(dir.file("tone.wav").c_str());
  EXPECT_EQ(i, 0);
  EXPECT_NE(SampleList[0].handle, 0u);
  EXPECT_STREQ(SampleList[0].source, dir.file("tone.wav").c_str());
  ASSERT_TRUE(PlaySample(i));
  auto out = RenderWatching(8820);
  EXPECT_GT(Energy(out, 0, 8820), 0.01);
  ASSERT_TRUE(PlaySample(i));  // restarts: heard to 0.3 s from here
  out = RenderWatching(8820);
  // Without a restart the tone would have ended 13230 - 8820 = 4410 frames into this block, so
  // sound after frame 6000 proves that it began again.
  EXPECT_GT(Energy(out, 6000, 8820), 0.01);
  out = RenderWatching(8820);
  // The restarted tone has 4410 frames left for this block, so it is silent well before frame
  // 6000.
  EXPECT_LT(Energy(out, 6000, 8820), 1e-12);
  EXPECT_FALSE(PlaySample(1));
  EXPECT_FALSE(PlaySample(-1));

  const int32_t bad = LoadSample(dir.file("missing.wav").c_str());
  // A sample that fails to load still takes its slot, with handle 0, so the indexes of later
  // samples do not depend on which files loaded.
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(SampleList[1].handle, 0u);
  EXPECT_FALSE(PlaySample(bad));
  EXPECT_NE(log.text().find("sound: cannot load sample \"" + dir.file("missing.wav") + "\": the file cannot be opened"),
            std::string::npos)
      << log.text();
}

TEST_F(Sound, SampleDirectoryAndPlayByName) {
  const std::filesystem::path sub = dir.path() / "Sounds";
  std::filesystem::create_directories(sub);
  ASSERT_TRUE(Write((sub / "boom.wav").string(), kWav, 1, kRate, Sine(1, kRate, 4410, 200.0, 0.5f)));
  ASSERT_TRUE(Write((sub / "Click.WAV").string(), kWav, 1, kRate, Sine(1, kRate, 4410, 2000.0, 0.5f)));
  WriteBytes((sub / "readme.txt").string(), {'x'});
  WriteBytes((sub / "boom.wav.bak").string(), {'x'});
  LoadSampleDir(sub.string().c_str());
  ASSERT_EQ(SampleLast, 1);
  // Entries are in byte order of their names, where capital C comes before small b. The extension
  // matches in either case, and names that merely contain .wav are passed over.
  EXPECT_EQ(std::string(SampleList[0].source), (sub / "Click.WAV").string());
  EXPECT_EQ(std::string(SampleList[1].source), (sub / "boom.wav").string());
  EXPECT_NE(SampleList[0].handle, 0u);
  EXPECT_NE(SampleList[1].handle, 0u);

  // The name is compared with the file part only, ASCII case ignored.
  ASSERT_TRUE(PlaySampleByName("BOOM.WAV"));
  EXPECT_EQ(audChannelIsActive(SampleList[1].handle), AUD_ACTIVE_PLAYING);
  EXPECT_EQ(audChannelIsActive(SampleList[0].handle), AUD_ACTIVE_STOPPED);
  const auto out = RenderWatching(4096);
  EXPECT_GT(Energy(out, 0, 4096), 0.01);
  EXPECT_TRUE(PlaySampleByName("click.wav"));
  EXPECT_FALSE(PlaySampleByName("Sounds/boom.wav"));
  EXPECT_FALSE(PlaySampleByName("boom"));
  EXPECT_FALSE(PlaySampleByName(""));

  // "\" and ":" end a directory part too; a sample that did not load is
  // found but does not play.
  LoadSample("C:\\media\\Ding.wav");
  LoadSample("disk:Chime.wav");
  EXPECT_FALSE(PlaySampleByName("ding.WAV"));
  EXPECT_FALSE(PlaySampleByName("chime.wav"));

  LoadSampleDir(dir.file("no-such-folder").c_str());
  // The two samples that failed to load took slots 2 and 3; the folder that does not exist added
  // nothing.
  EXPECT_EQ(SampleLast, 3);
}

namespace {

// Mean square of the output 0.1 s to 0.4 s after a 50 ms burst ends.
double TailAfterBurst(int32_t sample) {
  // The sample has to be 2205 frames long, as the window is counted from its end: it covers frames
  // 6615 to 19845.
  EXPECT_TRUE(PlaySample(sample));
  const auto out = RenderWatching(2205 + 17640);
  return Energy(out, 2205 + 4410, 2205 + 17640);
}

}  // namespace

TEST_F(Sound, EnvironmentPresetsFillTheTailAndOthersSwitchItOff) {
  ASSERT_TRUE(Write(dir.file("burst.wav"), kWav, 1, kRate, Sine(1, kRate, 2205, 700.0, 0.8f)));
  const int32_t burst = LoadSample(dir.file("burst.wav").c_str());
  // Measured before a preset is set: the burst alone leaves silence in the window, so a tail found
  // later can only come from the reverb.
  const double dry = Decibels(TailAfterBurst(burst));
  EXPECT_LT(dry, -100.0);
  struct Case {
    int16_t preset;
    bool reverb;
  };
  // Presets 0 to 25 give reverb. 26 is the first value past them, and -32768 is the lowest an
  // int16_t can hold.
  for (const Case c : {Case{0, true}, Case{26, false}, Case{7, true}, Case{-3, false}, Case{25, true},
                       Case{static_cast<int16_t>(-32768), false}, Case{22, true}, Case{100, false}}) {
    SCOPED_TRACE(c.preset);
    SetEAXPreset(c.preset);
    const double tail = Decibels(TailAfterBurst(burst));
    if (c.reverb)
      EXPECT_GT(tail, -60.0);
    else
      EXPECT_LT(tail, -100.0);
    // Switches the reverb off and renders two seconds, so that the tail of one case does not leak
    // into the next measurement.
    SetEAXPreset(-1);
    RenderWatching(kRate * 2);
  }
}

TEST_F(Sound, TablesAreFullAt32SongsAnd128Samples) {
  LogCapture log;
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(AddSongFile("song" + std::to_string(i) + ".ogg"), i);
  EXPECT_EQ(AddSongFile("one-too-many.ogg"), -1);
  // Songs in memory count against the same 32 places as files.
  EXPECT_EQ(AddSongMemory("x", 1), -1);
  EXPECT_EQ(SongLast, 31);
  EXPECT_NE(log.text().find("sound: the play-list is full (32 songs), \"one-too-many.ogg\" not added"),
            std::string::npos);
  // None of these files exists, yet the slots fill up, since a failed load keeps its place.
  for (int32_t i = 0; i < 128; ++i) EXPECT_EQ(LoadSample(dir.file("s" + std::to_string(i) + ".wav").c_str()), i);
  EXPECT_EQ(LoadSample("extra.wav"), -1);
  EXPECT_EQ(SampleLast, 127);
  EXPECT_NE(log.text().find("sound: the sample table is full (128 samples), \"extra.wav\" not loaded"),
            std::string::npos);
  // A name is kept to 255 characters.
  ClearSongs();
  AddSongFile(std::string(300, 'a'));
  EXPECT_EQ(std::strlen(SongSource(0)), 255u);
}

// Runs without the fixture, because the start itself must fail; so it loads the base module and
// resets the sound module on its own.
TEST(SoundFailed, EveryOperationReturnsAtOnceAfterAFailedStart) {
  TestLoadBase();
  SoundReset();
  EXPECT_EQ(AudioInit(99, nullptr), 2);  // no such device
  EXPECT_TRUE(AudioFailed);
  // Device 0 is refused as well: the failure holds until SoundReset clears it, as the last lines
  // check.
  EXPECT_EQ(AudioInit(0, nullptr), 2);   // stays failed
  EXPECT_EQ(AddSongFile("a.ogg"), -1);
  EXPECT_EQ(AddSongMemory("x", 1), -1);
  EXPECT_EQ(SongSource(0), nullptr);
  EXPECT_FALSE(PlaySong(0));
  EXPECT_EQ(LoadSample("a.wav"), -1);
  LoadSampleDir(".");
  EXPECT_EQ(SampleLast, -1);
  EXPECT_FALSE(PlaySample(0));
  EXPECT_FALSE(PlaySampleByName("a.wav"));
  SetPlayMode(2);
  // The call is ignored, so the mode keeps its initial value of 1.
  EXPECT_EQ(PlayMode, 1);
  ClearSongs();
  EXPECT_EQ(SongPosition(), 0u);
  EXPECT_EQ(SongLevel(), 0u);
  SetEAXPreset(0);
  AudioDone();
  SoundReset();
  EXPECT_FALSE(AudioFailed);
}

TEST(SoundOutput, NullOutputPlaysTheShowsSequence) {
  // ctest selects the null output of the system's audio library.
  TestLoadBase();
  SoundReset();
  TempDir dir;
  ASSERT_TRUE(Write(dir.file("music.ogg"), kOgg, 2, kRate, Sine(2, kRate, kRate, 441.0, 0.5f, 0.5f)));
  ASSERT_EQ(AudioInit(0, nullptr), 0);
  EXPECT_EQ(AddSongFile(dir.file("music.ogg")), 0);
  EXPECT_TRUE(PlaySong(0));
  // The loopback flag is not set here, so there is no mix to pull and measure; the channel's state
  // is what can be checked.
  EXPECT_EQ(audChannelIsActive(CurrentStream), AUD_ACTIVE_PLAYING);
  AudioDone();
  SoundReset();
}

TEST(SoundShow, NoAudioDeviceEndsTheShowWithCode3AndSaysWhatToDo) {
  // A driver list naming no output the system's audio library has: no device
  // opens, on any machine, with or without a sound card.
  // The show needs a display before it starts its audio output.
  TestXvfb x;
  if (!x.ready()) GTEST_SKIP() << "Xvfb missing";
  // The show runs as a process of its own, so its real exit code and printed text can be checked.
  // ALSOFT_DRIVERS limits OpenAL Soft to the outputs it names.
  const ProcessResult r = TestRun({ShowPath("qel")}, {x.env(), "SDL_VIDEODRIVER=", "ALSOFT_DRIVERS=no-such-output"}, {}, 60);
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("no audio device could be opened"), std::string::npos) << r.output;
  // The message must also name the setting that lets the show run without a sound card.
  EXPECT_NE(r.output.find("ALSOFT_DRIVERS=null"), std::string::npos) << r.output;
}
