// Sound module: play-list, samples and reverb on the audio layer. See sound.h.
//
// Threads: SongEnded runs on the audio layer's streaming thread and may
// start the next song while the main thread calls into the module; one
// recursive lock keeps the play-list operations whole. AudioDone never
// holds it, because it waits for the streaming thread to finish.
#include "sound.h"

#include "Base.h"
#include "audio.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// Keeps a play-list and a sample table and drives the audio layer from them: entries are appended
// to fixed arrays, played by index and freed when a table is cleared. Music has one current
// stream, and its end calls SongEnded, which chooses by PlayMode what follows and goes back
// through PlaySong. The operations share this record under one lock, which has to be recursive
// because some of them call each other while holding it. AudioInit comes first; once it has
// failed, the operations that test AudioFailed return at once until SoundReset puts the start
// values back.
SoundState Audio;

namespace {

// The standard environments: environment, volume, decay (s), damping.
struct Preset {
  int32_t environment;
  float volume;
  float decay;
  float damping;
};

// Row n holds environment n, because SetEAXPreset uses the preset number as the index; the rows
// must stay in this order.
constexpr Preset kPresets[AUD_ENVIRONMENT_COUNT] = {
    {0, 0.5f, 1.493f, 0.5f},       // generic
    {1, 0.25f, 0.1f, 0.0f},        // padded cell
    {2, 0.417f, 0.4f, 0.666f},     // room
    {3, 0.653f, 1.499f, 0.166f},   // bathroom
    {4, 0.208f, 0.478f, 0.0f},     // living room
    {5, 0.5f, 2.309f, 0.888f},     // stone room
    {6, 0.403f, 4.279f, 0.5f},     // auditorium
    {7, 0.5f, 3.961f, 0.5f},       // concert hall
    {8, 0.5f, 2.886f, 1.304f},     // cave
    {9, 0.361f, 7.284f, 0.332f},   // arena
    {10, 0.5f, 10.0f, 0.3f},       // hangar
    {11, 0.153f, 0.259f, 2.0f},    // carpeted hallway
    {12, 0.361f, 1.493f, 0.0f},    // hallway
    {13, 0.444f, 2.697f, 0.638f},  // stone corridor
    {14, 0.25f, 1.752f, 0.776f},   // alley
    {15, 0.111f, 3.145f, 0.472f},  // forest
    {16, 0.111f, 2.767f, 0.224f},  // city
    {17, 0.194f, 7.841f, 0.472f},  // mountains
    {18, 1.0f, 1.499f, 0.5f},      // quarry
    {19, 0.097f, 2.767f, 0.224f},  // plain
    {20, 0.208f, 1.652f, 1.5f},    // parking lot
    {21, 0.652f, 2.886f, 0.25f},   // sewer pipe
    {22, 1.0f, 1.499f, 0.0f},      // underwater
    {23, 0.875f, 8.392f, 1.388f},  // drugged
    {24, 0.139f, 17.234f, 0.666f}, // dizzy
    {25, 0.486f, 7.563f, 0.806f},  // psychotic
};

// Play mode 2 gives up after this many songs that would not start.
constexpr int kModeTwoTries = 16;

// Guards Audio. It stands beside the record, not in it: SoundReset holds it
// while it replaces the record.
std::recursive_mutex g_sound_lock;

// The view need not end in a zero byte, but the entries keep C strings, so the copy adds one. The
// caller owns the array and frees it with delete[].
char* heap_copy(std::string_view text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Clears an entry, giving back the heap copy of a file name.
void clear_entry(bassEntry& e) {
  // A song in memory belongs to whoever added it, so only file names are freed; deleting a null
  // source does nothing.
  if (!e.memory) delete[] e.source;
  e = bassEntry{};
}

// The next entry of a table of `size` entries whose last used one is `last`,
// cleared; null, after `full` is logged, when the table is full.
bassEntry* append_entry(bassEntry* table, int32_t size, int32_t& last, const std::string& full) {
  // With 32 entries and last at 31, 32 >= 32 refuses the addition and leaves last as it was, so
  // the indices handed out earlier stay valid.
  if (last + 1 >= size) {
    LOG(full);
    return nullptr;
  }
  bassEntry& e = table[++last];
  clear_entry(e);
  return &e;
}

void clear_tables() {
  for (bassEntry& e : SongList) clear_entry(e);
  for (bassEntry& e : SampleList) clear_entry(e);
}

// Folds only the ASCII letters A to Z, so the result does not depend on the locale; other bytes
// must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view file_part(std::string_view path) {
  // Cuts after the last slash, backslash or colon: "data/music.ogg" gives "music.ogg", and a name
  // with none of them comes back whole.
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

int32_t AudioInit(int16_t device, void* window) {
  (void)window;  // the output needs no window on this platform
  // A failure is remembered: later calls return the first result again without another try at the
  // device.
  if (AudioFailed) return Audio.init_result;
  {
    std::lock_guard lk(g_sound_lock);
    clear_tables();
  }
  if (audGetVersion() != AUD_VERSION) {
    AudioFailed = true;
    Audio.init_result = 1;
    return 1;
  }
  if (!audInit(device, 44100, SoundDeviceFlags)) {
    AudioFailed = true;
    Audio.init_result = 2;
    return 2;
  }
  audStart();
  return 0;
}

void AudioDone() {
  if (AudioFailed) return;
  audStop();
  audFree();
}

int32_t AddSongFile(std::string_view name) {
  if (AudioFailed) return -1;
  std::lock_guard lk(g_sound_lock);
  bassEntry* e = append_entry(SongList, SONG_ENTRIES, SongLast,
                              "sound: the play-list is full (32 songs), \"" + std::string(name.substr(0, 200)) +
                                  "\" not added");
  if (!e) return -1;
  e->memory = false;
  e->length = 0;
  // Names longer than 255 characters are cut here, so the shortened name is the one PlaySongAt
  // opens.
  e->source = heap_copy(name.substr(0, 255));
  return SongLast;
}

int32_t AddSongMemory(const void* address, uint32_t length) {
  if (AudioFailed) return -1;
  std::lock_guard lk(g_sound_lock);
  bassEntry* e = append_entry(SongList, SONG_ENTRIES, SongLast,
                              "sound: the play-list is full (32 songs), song in memory not added");
  if (!e) return -1;
  e->memory = true;
  e->length = length;
  // Only the address is kept, so the block must stay in place for as long as the song can be
  // played.
  e->source = static_cast<const char*>(address);
  return SongLast;
}

// The pointer is the entry's own, not a copy: for a file song it dangles once ClearSongs or
// SoundReset has freed the name.
const char* SongSource(int32_t index) {
  if (AudioFailed) return nullptr;
  std::lock_guard lk(g_sound_lock);
  if (index < 0 || index > SongLast) return nullptr;
  return SongList[index].source;
}

bool PlaySong(int32_t index) { return PlaySongAt(index, 0); }

bool PlaySongAt(int32_t index, uint32_t ms) {
  if (AudioFailed) return false;
  std::lock_guard lk(g_sound_lock);
  if (index < 0 || index > SongLast) return false;
  if (static_cast<int16_t>(audChannelIsActive(CurrentStream)) > 0) {
    audStop();
    audStreamFree(CurrentStream);
  }
  // Needed after the audStop above, which stops the output and not just the one stream.
  audStart();
  const bassEntry& e = SongList[index];
  CurrentStream = e.memory ? audStreamCreateMemory(e.source, e.length) : audStreamCreateFile(e.source);
  if (CurrentStream == 0) {
    const std::string what = e.memory ? std::string("song in memory") : "\"" + std::string(e.source ? e.source : "") + "\"";
    LOG("sound: cannot play " + what + ": " + audErrorText(audErrorGetCode()));
    return false;
  }
  // The end procedure and the start position are both set before the stream plays, so even a very
  // short song reports its end.
  audStreamSetEnd(CurrentStream, SongEnded, nullptr);
  if (ms > 0 && !audStreamSetStart(CurrentStream, ms))
    LOG("sound: song " + std::to_string(index) + " has no position " + std::to_string(ms) + " ms: " +
        audErrorText(audErrorGetCode()) + "; it starts from the beginning");
  if (!audStreamPlay(CurrentStream, true)) {
    LOG(std::string("sound: cannot start song ") + std::to_string(index) + ": " + audErrorText(audErrorGetCode()));
    return false;
  }
  // Set only after a successful start, so after a failed one SongEnded still works from the last
  // song that did start.
  CurrentSong = index;
  return true;
}

void StopSong() {
  if (AudioFailed) return;
  std::lock_guard lk(g_sound_lock);
  if (CurrentStream != 0) audStreamFree(CurrentStream);
}

void ClearSongs() {
  if (AudioFailed) return;
  std::lock_guard lk(g_sound_lock);
  for (int32_t i = 0; i <= SongLast; ++i) {
    bassEntry& e = SongList[i];
    if (!e.memory) delete[] e.source;
    // The null keeps append_entry from freeing the same name again when it clears this entry for a
    // new song.
    e.source = nullptr;
    e.handle = 0;
  }
  SongLast = -1;
}

void SetPlayMode(int32_t mode) {
  if (AudioFailed) return;
  std::lock_guard lk(g_sound_lock);
  PlayMode = mode;
}

uint64_t SongPosition() {
  std::lock_guard lk(g_sound_lock);
  return audChannelGetPosition(CurrentStream);
}

uint32_t SongLevel() {
  std::lock_guard lk(g_sound_lock);
  return audChannelGetLevel(CurrentStream);
}

int32_t LoadSample(const char* name) {
  if (AudioFailed) return -1;
  std::lock_guard lk(g_sound_lock);
  const std::string_view text = name ? std::string_view(name) : std::string_view();
  bassEntry* e = append_entry(SampleList, SAMPLE_ENTRIES, SampleLast,
                              "sound: the sample table is full (128 samples), \"" + std::string(text.substr(0, 200)) +
                                  "\" not loaded");
  if (!e) return -1;
  e->source = heap_copy(text);
  e->handle = audSampleLoad(e->source);
  // A sample that fails to load still keeps its entry, with handle 0, so the samples after it have
  // the same indices as if it had loaded.
  if (e->handle == 0)
    LOG("sound: cannot load sample \"" + std::string(text.substr(0, 200)) + "\": " + audErrorText(audErrorGetCode()));
  return SampleLast;
}

void LoadSampleDir(const char* directory) {
  if (AudioFailed || !directory) return;
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // The error code overloads do not throw for a directory that cannot be read: the loop ends, and
  // the names found so far are still loaded.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The size test leaves out a file called just ".wav" and keeps the substr start from wrapping
    // below zero.
    if (name.size() > 4 && same_name(std::string_view(name).substr(name.size() - 4), ".wav"))
      names.push_back(name);
  }
  // Directory order is unspecified; sorting gives the same sample the same index on each run. The
  // order is by byte value, so "B.wav" comes before "a.wav".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) LoadSample((std::string(directory) + "/" + name).c_str());
}

bool PlaySample(int32_t index) {
  if (AudioFailed) return false;
  std::lock_guard lk(g_sound_lock);
  if (index < 0 || index > SampleLast) return false;
  const uint32_t handle = SampleList[index].handle;
  // A sample that is still sounding is stopped first, so it starts over from its beginning.
  if (static_cast<int16_t>(audChannelIsActive(handle)) > 0) audSampleStop(handle);
  return audSamplePlay(handle);
}

bool PlaySampleByName(const char* name) {
  if (AudioFailed || !name) return false;
  std::lock_guard lk(g_sound_lock);
  for (int32_t i = 0; i <= SampleLast; ++i) {
    const char* source = SampleList[i].source;
    // Only the stored path loses its directory: "kick.wav" finds "data/Kick.WAV", but a name given
    // with a directory matches nothing. The first match wins.
    if (source && same_name(file_part(source), name)) return PlaySample(i);
  }
  return false;
}

void SetEAXPreset(int16_t preset) {
  if (preset >= 0 && preset < AUD_ENVIRONMENT_COUNT) {
    const Preset& p = kPresets[preset];
    audSetReverb(p.environment, p.volume, p.decay, p.damping);
  } else {
    audSetReverb(-1, 0.0f, -1.0f, -1.0f);
  }
}

void SongEnded(uint32_t, uint32_t, uint32_t, void*) {
  std::lock_guard lk(g_sound_lock);
  switch (PlayMode) {
    case 1:
      PlaySong(CurrentSong);
      break;
    case 2:
      // A song that will not start leads to another pick. The limit matters because this runs on
      // the streaming thread with the lock held, where an endless loop would block the main
      // thread's next call.
      for (int tries = 0;; ++tries) {
        if (tries == kModeTwoTries) {
          LOG("sound: no song of the play-list would start after " + std::to_string(kModeTwoTries) +
              " tries; the music stops");
          break;
        }
        int32_t next = CurrentSong;
        // The redraw below needs at least two songs to end. With SongLast 2 and CurrentSong 1 it
        // yields 0 or 2; with a single song, that song is played again.
        if (SongLast + 1 > 1) {
          std::uniform_int_distribution<int32_t> pick(0, SongLast);
          while (next == CurrentSong) next = pick(Audio.random);
        }
        if (PlaySong(next)) break;
      }
      break;
    default:
      break;
  }
}

void SoundReset() {
  // Comes before the lock: SongEnded may be waiting for it on the streaming thread, and freeing
  // the output while holding it could leave the two waiting for each other.
  audFree();
  std::lock_guard lk(g_sound_lock);
  // The names have to be freed before the record is overwritten, since the assignment drops the
  // only pointers to them.
  clear_tables();
  Audio = SoundState{};
}
