// Sound: the music play-list, the sample table and the environment reverb
// of the show, on the audio layer (audio/audio.h).
//
// The show starts the output with AudioInit(0, window), adds its song with
// AddSongFile("data/music.ogg"), plays it with PlaySong(0) and stops the
// output with AudioDone() at the end. With the initial PlayMode 1 the song
// starts again whenever it ends: SongEnded, the end-of-stream procedure,
// runs on the audio layer's streaming thread and calls PlaySong there.
//
// After a failed AudioInit, AudioFailed stays set and the operations that
// test it return at once: -1 for indices, false for results, nothing else.
// Tables are full at 32 songs and 128 samples; adding beyond returns -1 with
// a log line.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

// One play-list or sample entry (the record keeps the name the rest of the
// system knows it by; it belongs to no particular audio library).
struct bassEntry {
  bool memory;         // play-list: the song is a block in memory
  const char* source;  // file name (own heap copy), or the in-memory song
  uint32_t handle;     // sample table: the audio layer's sample handle
  uint32_t length;     // play-list: byte length of an in-memory song
};

inline constexpr int32_t SONG_ENTRIES = 32;
inline constexpr int32_t SAMPLE_ENTRIES = 128;

// The sound module's state, one record; the member initialisers are the
// start values, which SoundReset puts back.
struct SoundState {
  bassEntry SongList[SONG_ENTRIES]{};
  bassEntry SampleList[SAMPLE_ENTRIES]{};
  int32_t SongLast = -1;         // last play-list entry in use, -1 none
  int32_t SampleLast = -1;       // last sample entry in use, -1 none
  int32_t CurrentSong = -1;      // the entry last started by PlaySong, -1 none
  uint32_t CurrentStream = 0;    // its stream handle, 0 none
  int32_t PlayMode = 1;          // 0 nothing, 1 same song again, 2 another song
  bool AudioFailed = false;
  // Flags AudioInit passes to the audio layer's device start (AUD_DEVICE_*);
  // tests set AUD_DEVICE_LOOPBACK to render the mix into memory.
  uint32_t SoundDeviceFlags = 0;
  int32_t init_result = 0;                      // AudioInit's result once it has failed
  std::mt19937 random{std::random_device{}()};  // play mode 2's choice of song
};
extern SoundState Audio;

// Each under its own name as well.
inline bassEntry (&SongList)[SONG_ENTRIES] = Audio.SongList;
inline bassEntry (&SampleList)[SAMPLE_ENTRIES] = Audio.SampleList;
inline int32_t& SongLast = Audio.SongLast;
inline int32_t& SampleLast = Audio.SampleLast;
inline int32_t& CurrentSong = Audio.CurrentSong;
inline uint32_t& CurrentStream = Audio.CurrentStream;
inline int32_t& PlayMode = Audio.PlayMode;
inline bool& AudioFailed = Audio.AudioFailed;
inline uint32_t& SoundDeviceFlags = Audio.SoundDeviceFlags;

// Returns 0 success, 1 wrong audio layer version, 2 no output device.
int32_t AudioInit(int16_t device, void* window);
void AudioDone();

int32_t AddSongFile(std::string_view name);  // at most 255 characters are kept
int32_t AddSongMemory(const void* address, uint32_t length);
const char* SongSource(int32_t index);
bool PlaySong(int32_t index);
// PlaySong starting `ms` milliseconds into the song; when it ends and starts
// again (PlayMode 1), it starts from the beginning.
bool PlaySongAt(int32_t index, uint32_t ms);
// Stops and frees the current song's stream (the output runs on and plays
// silence); PlaySongAt starts it again. For the player's pause.
void StopSong();
void ClearSongs();
void SetPlayMode(int32_t mode);
uint64_t SongPosition();  // bytes of the current stream heard so far
uint32_t SongLevel();     // left peak in the low 16 bits, right in the high 16

int32_t LoadSample(const char* name);
void LoadSampleDir(const char* directory);  // every "*.wav" file, by name order
bool PlaySample(int32_t index);
bool PlaySampleByName(const char* name);

// 0..25 the standard environments, anything else switches the reverb off.
void SetEAXPreset(int16_t preset);

// End-of-stream procedure of the current song; its arguments are not used.
void SongEnded(uint32_t sync, uint32_t channel, uint32_t data, void* user);

// Back to the initial state (tables empty, AudioFailed cleared, output
// freed): Audio = {} after the output and the names' copies are freed.
void SoundReset();
