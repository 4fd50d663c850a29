// The audio layer: device, streaming thread, streams, samples, reverb.
//
// All state is one record guarded by one mutex. The streaming thread wakes
// every 10 ms (or, on a loopback device, once per rendered block), refills
// the output queue of every voice, and then calls the end procedures of the
// streams whose decoder reached the end, with the mutex released.
//
// A voice is one output source with its queue of decoded buffers. A stream
// owns at most one voice; when a stream ends, its voice keeps playing the
// buffers already queued ("draining"), and a stream started in that time
// takes the voice over and queues its buffers behind them.
#include "audio.h"

#include "decoder.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kBufferFrames = 4096;       // frames per queued buffer
constexpr size_t kQueueBuffers = 4;          // look-ahead of a voice, in full buffers
constexpr auto kPassPeriod = std::chrono::milliseconds(10);
constexpr size_t kRenderBlock = 1024;        // loopback frames per pass
constexpr size_t kMaxSampleFrames = size_t{1} << 25;  // ~12 minutes at 44.1 kHz
constexpr double kLevelWindow = 0.020;       // seconds the level looks ahead

// The top four bits of a handle tell its kind and the low 28 bits are a serial number, so a stream
// handle given to a sample function fails the tag test before any lookup.
constexpr uint32_t kStreamTag = 0x10000000u;
constexpr uint32_t kSampleTag = 0x20000000u;
constexpr uint32_t kTagMask = 0xF0000000u;
constexpr uint32_t kSerialMask = 0x0FFFFFFFu;

// One value per thread: a failure on the streaming thread, for instance inside an end procedure,
// does not overwrite the code another thread is about to read.
thread_local audError t_error = AUD_OK;

// Records the error and returns false, so that a caller can leave with "return fail(...)"; fail0
// does the same for functions whose failure value is 0.
bool fail(audError e) {
  t_error = e;
  return false;
}
uint32_t fail0(audError e) {
  t_error = e;
  return 0;
}

// One decoded block in a voice's queue. The samples stay here after AL has its own copy, because
// audChannelGetLevel reads them. Owner and epoch together tell which play of which stream the
// block belongs to, since one queue can hold blocks of several.
struct QueuedBuffer {
  ALuint buffer = 0;
  uint32_t owner = 0;   // stream handle
  uint64_t epoch = 0;   // the owner's play count when decoded
  size_t frames = 0;
  std::vector<int16_t> pcm;
};

// The deque mirrors the AL source's queue in the same order, so each queue or unqueue call on the
// source needs its counterpart here. Voices are referred to by their index in g.voices; entries
// are marked free rather than erased, which keeps those indices valid until destroy_all.
struct Voice {
  ALuint source = 0;
  bool in_use = false;
  uint32_t owner = 0;
  int channels = 0;
  int rate = 0;
  std::deque<QueuedBuffer> queue;
};

// Streams are held through unique_ptr, so a Stream pointer stays good while the map grows, until
// the stream is erased. The voice index is -1 when the stream has no voice; a stream that has
// ended keeps its index while its last buffers play, unless another stream takes the voice over.
struct Stream {
  uint32_t handle = 0;
  audSource source;
  audDecoder decoder;
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> prefetch;  // first block, decoded at creation
  size_t prefetch_frames = 0;
  // Set again whenever the decoder is reopened or positioned, and cleared by the first block fill
  // takes. While it is set, audStreamPlay starts from where the decoder stands instead of
  // reopening it.
  bool fresh = true;              // decoder untouched since creation
  bool playing = false;           // active: decoding and playing
  bool decoder_done = false;
  bool end_pending = false;       // end procedure still to be called
  // Raised by each audStreamPlay that gets a voice. Blocks still queued from an earlier play carry
  // the old number and so count neither for the position nor for the level.
  uint64_t epoch = 0;
  uint64_t ended_order = 0;
  int voice = -1;
  uint64_t played_frames = 0;     // of this epoch, buffers already unqueued
  audEndProc end_proc = nullptr;
  void* end_user = nullptr;
  uint32_t sync = 0;
};

struct Sample {
  ALuint buffer = 0;
  ALuint source = 0;
  int channels = 0;
};

// A copy of what the call needs, taken under the mutex: the procedure runs with the mutex
// released, when the stream itself may be freed.
struct EndNote {
  audEndProc proc;
  uint32_t sync;
  uint32_t stream;
  void* user;
};

struct AudState {
  std::mutex mu;
  std::condition_variable wake;
  std::condition_variable pass_done_cv;
  bool started = false;
  bool loopback = false;
  bool paused = false;
  bool quit = false;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  uint32_t rate = 0;
  std::thread thread;
  std::thread::id thread_id;
  clockid_t thread_clock{};
  bool have_thread_clock = false;
  // The loopback handshake: audRender raises pass_request and waits until pass_done has reached
  // that number. Both start at 0 in audInit.
  uint64_t pass_request = 0;
  uint64_t pass_done = 0;
  uint32_t next_serial = 1;
  uint64_t ended_counter = 0;
  std::unordered_map<uint32_t, std::unique_ptr<Stream>> streams;
  std::unordered_map<uint32_t, std::unique_ptr<Sample>> samples;
  std::vector<Voice> voices;
  std::vector<ALuint> spare_buffers;
  // Reverb: one effect slot fed by send 0 of every source.
  bool efx = false;
  bool eax_reverb = false;
  ALuint slot = 0;
  ALuint effect = 0;
  float reverb_volume = 1.0f;
  float reverb_decay = 1.49f;
  float reverb_damping = 1.0f;

  // A process may end with the layer started (an error exit after start-up):
  // the streaming thread is stopped before the state goes away.
  ~AudState();
};

AudState g;

// The serial skips 0, so a handle is never 0, the failure value, even with tag 0. audInit does not
// reset the counter, so a handle kept from before audFree does not match the first ones given out
// after a restart.
uint32_t new_handle(uint32_t tag) {
  const uint32_t serial = g.next_serial++ & kSerialMask;
  if ((g.next_serial & kSerialMask) == 0) g.next_serial = 1;
  return tag | (serial == 0 ? 1 : serial);
}

Stream* find_stream(uint32_t h) {
  if ((h & kTagMask) != kStreamTag) return nullptr;
  auto it = g.streams.find(h);
  return it == g.streams.end() ? nullptr : it->second.get();
}

Sample* find_sample(uint32_t h) {
  if ((h & kTagMask) != kSampleTag) return nullptr;
  auto it = g.samples.find(h);
  return it == g.samples.end() ? nullptr : it->second.get();
}

// The caller holds the mutex. Functions that would wait for the streaming thread use this to
// refuse a call from an end procedure, where the thread would wait for itself.
bool on_stream_thread() { return g.started && std::this_thread::get_id() == g.thread_id; }

ALenum pcm_format(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Source set-up shared by voices and samples: no 3D placement, stereo
// straight to the output channels, send 0 into the reverb.
void setup_source(ALuint src) {
  alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  // The send is connected when the source is made, so reverb_setup has to run before the first
  // source exists.
  if (g.efx) alSource3i(src, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(g.slot), 0, AL_FILTER_NULL);
}

// Returns a buffer name to fill, or 0 when AL gives none. Names come back to the spare list when
// they leave a queue, so steady streaming creates no new ones.
ALuint take_buffer() {
  if (!g.spare_buffers.empty()) {
    const ALuint b = g.spare_buffers.back();
    g.spare_buffers.pop_back();
    return b;
  }
  ALuint b = 0;
  // Clears an error left by an earlier AL call, which would otherwise be taken for a failure of
  // the next one.
  alGetError();
  alGenBuffers(1, &b);
  return alGetError() == AL_NO_ERROR ? b : 0;
}

// Stops a voice and drops every queued buffer.
void flush_voice(Voice& v) {
  // The order matters: AL refuses to change the buffer of a playing source, and only after the
  // queue is detached may its buffers be filled again or deleted.
  alSourceStop(v.source);
  alSourcei(v.source, AL_BUFFER, 0);
  for (QueuedBuffer& q : v.queue) g.spare_buffers.push_back(q.buffer);
  v.queue.clear();
}

// Cuts off whatever the voice still plays and marks it free for new_voice. The owner's index is
// cleared only if it still points here, since the owner may be gone or may have moved to another
// voice.
void release_voice(int vi) {
  Voice& v = g.voices[static_cast<size_t>(vi)];
  flush_voice(v);
  if (Stream* s = find_stream(v.owner); s && s->voice == vi) s->voice = -1;
  v.in_use = false;
  v.owner = 0;
}

// Returns the index of a free voice, creating a source when all are in use, or -1 when AL has no
// more. The voice is not yet marked in use; audStreamPlay does that. The push_back can move the
// voices, so no Voice reference may be held across this call.
int new_voice() {
  for (size_t i = 0; i < g.voices.size(); ++i)
    if (!g.voices[i].in_use) return static_cast<int>(i);
  ALuint src = 0;
  alGetError();
  alGenSources(1, &src);
  if (alGetError() != AL_NO_ERROR) return -1;
  setup_source(src);
  Voice v;
  v.source = src;
  g.voices.push_back(std::move(v));
  return static_cast<int>(g.voices.size() - 1);
}

// The voice of an ended stream still playing its last buffers, in the same
// format; the most recently ended one when there are several.
int draining_voice(int channels, int rate) {
  int best = -1;
  uint64_t best_order = 0;
  for (size_t i = 0; i < g.voices.size(); ++i) {
    const Voice& v = g.voices[i];
    if (!v.in_use || v.queue.empty() || v.channels != channels || v.rate != rate) continue;
    const Stream* s = find_stream(v.owner);
    // A voice whose owner is still decoding is not up for takeover, even if the format fits.
    if (s && s->playing) continue;
    // With two candidates that ended as number 3 and number 5, the second is taken. An owner that
    // no longer exists counts as 0, so any stream known to have ended goes before it.
    const uint64_t order = s ? s->ended_order : 0;
    if (best < 0 || order > best_order) {
      best = static_cast<int>(i);
      best_order = order;
    }
  }
  return best;
}

// Ends the decoding, not the sound: the voice keeps its queued buffers. The end procedure is only
// flagged here because the mutex is held; service collects it and thread_main calls it.
void mark_ended(Stream& s) {
  s.playing = false;
  s.decoder_done = true;
  s.decoder.close();
  s.ended_order = ++g.ended_counter;
  if (s.end_proc) s.end_pending = true;
}

// Decodes and queues buffers until the voice has kQueueBuffers full buffers
// of frames ahead, or the stream's decoder reaches the end. The limit counts
// the frames of an earlier stream still queued too: a song shorter than the
// look-ahead that restarts from its end procedure is then queued again only
// as fast as it plays.
void fill(Stream& s, Voice& v) {
  size_t queued = 0;
  for (const QueuedBuffer& q : v.queue) queued += q.frames;
  const size_t ch = static_cast<size_t>(s.channels);
  // The limit is tested before each block, so the queue can exceed it by less than one buffer:
  // 16383 frames queued still admit another 4096.
  while (s.playing && queued < kQueueBuffers * kBufferFrames) {
    QueuedBuffer q;
    size_t n = 0;
    // The block decoded by stream_create goes first; the decoder already stands behind it. Later
    // blocks come straight from the decoder.
    if (!s.prefetch.empty()) {
      q.pcm = std::move(s.prefetch);
      n = s.prefetch_frames;
      s.prefetch.clear();
    } else {
      q.pcm.resize(kBufferFrames * ch);
      n = s.decoder.read(q.pcm);
    }
    s.fresh = false;
    if (n > 0) {
      q.buffer = take_buffer();
      // Without a buffer the stream ends as if its data had run out: what is already queued plays
      // on and the end procedure is still called.
      if (q.buffer == 0) {
        mark_ended(s);
        return;
      }
      q.pcm.resize(n * ch);
      q.owner = s.handle;
      q.epoch = s.epoch;
      q.frames = n;
      // AL copies the samples during this call, so the vector can move into the queue afterwards.
      alBufferData(q.buffer, pcm_format(s.channels), q.pcm.data(),
                   static_cast<ALsizei>(q.pcm.size() * sizeof(int16_t)), s.rate);
      alSourceQueueBuffers(v.source, 1, &q.buffer);
      v.queue.push_back(std::move(q));
      queued += n;
    }
    // A short block means the end of the data. A file of 5000 frames queues 4096 and then 904 and
    // ends; one of exactly 4096 frames queues its block, then reads 0 frames, queues nothing and
    // ends.
    if (n < kBufferFrames) mark_ended(s);
  }
}

// One streaming pass over every voice; collects the end procedures to call.
void service(std::vector<EndNote>& notes) {
  for (size_t vi = 0; vi < g.voices.size(); ++vi) {
    Voice& v = g.voices[vi];
    if (!v.in_use) continue;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers leave from the front of both queues at once. They go before any restart
    // below, because a stopped source starts again at the head of its queue and would repeat them.
    for (; processed > 0 && !v.queue.empty(); --processed) {
      ALuint b = 0;
      alSourceUnqueueBuffers(v.source, 1, &b);
      const QueuedBuffer& q = v.queue.front();
      // Only blocks of the owner's current play move its position forward; the tail of an earlier
      // play or of another stream is just recycled.
      if (Stream* s = find_stream(q.owner); s && q.epoch == s->epoch) s->played_frames += q.frames;
      g.spare_buffers.push_back(q.buffer);
      v.queue.pop_front();
    }
    if (Stream* s = find_stream(v.owner); s && s->playing) fill(*s, v);
    // The state is read after the refill, so a source that ran dry is started on its new blocks. A
    // voice with nothing left to play is released, which is how a drained voice becomes free.
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      if (!v.queue.empty())
        alSourcePlay(v.source);  // start, or recover from an underrun
      else
        release_voice(static_cast<int>(vi));
    }
  }
  for (auto& [h, s] : g.streams) {
    if (!s->end_pending) continue;
    // Cleared as the note is taken, so each end is reported once. Starting the stream again before
    // this point also clears the flag, and that end is then not reported.
    s->end_pending = false;
    notes.push_back({s->end_proc, s->sync, h, s->end_user});
  }
}

void thread_main() {
  std::unique_lock lk(g.mu);
  std::vector<EndNote> notes;
  while (!g.quit) {
    // A real device gets a pass at each 10 ms timeout; a loopback device gets one only when
    // audRender asks, so its passes follow the rendered frames and not the clock.
    if (g.loopback)
      g.wake.wait(lk, [] { return g.quit || g.pass_request != g.pass_done; });
    else
      g.wake.wait_for(lk, kPassPeriod, [] { return g.quit; });
    if (g.quit) break;
    // Read before the pass, because the mutex is released during the end procedures. A request
    // raised in that time stays above pass_done and gets a pass of its own.
    const uint64_t request = g.pass_request;
    notes.clear();
    service(notes);
    if (!notes.empty()) {
      // End procedures may call back into this layer, for example to restart their stream, and
      // those functions take the same mutex.
      lk.unlock();
      for (const EndNote& n : notes) n.proc(n.sync, n.stream, 0, n.user);
      lk.lock();
    }
    if (g.loopback) {
      // Reported only after the end procedures have returned, so a stream they restart is queued
      // before the waiting audRender renders its block.
      g.pass_done = request;
      g.pass_done_cv.notify_all();
    }
  }
  // Releases a caller still waiting in audRender when the thread stops; it then sees the quit flag
  // and fails.
  g.pass_done = g.pass_request;
  g.pass_done_cv.notify_all();
}

// --- reverb -------------------------------------------------------------------

const EFXEAXREVERBPROPERTIES kEnvironments[AUD_ENVIRONMENT_COUNT] = {
    EFX_REVERB_PRESET_GENERIC,       EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_LIVINGROOM,    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,    EFX_REVERB_PRESET_CONCERTHALL,   EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,         EFX_REVERB_PRESET_HANGAR,        EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,       EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CITY,          EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_PLAIN,         EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,     EFX_REVERB_PRESET_UNDERWATER,    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,         EFX_REVERB_PRESET_PSYCHOTIC,
};

// Needs the current context. If the extension or its objects cannot be had, efx stays false:
// sources get no send, audSetReverb reports AUD_ERROR_NOTAVAIL and everything else works without
// reverb.
void reverb_setup() {
  g.efx = alcIsExtensionPresent(g.device, "ALC_EXT_EFX") == ALC_TRUE;
  if (!g.efx) return;
  alGetError();
  alGenAuxiliaryEffectSlots(1, &g.slot);
  alGenEffects(1, &g.effect);
  if (alGetError() != AL_NO_ERROR) {
    g.efx = false;
    return;
  }
  alEffecti(g.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  g.eax_reverb = alGetError() == AL_NO_ERROR;
  // Where the EAX reverb type is not supported the standard one is used, which has fewer
  // parameters; reverb_apply branches on the same flag.
  if (!g.eax_reverb) alEffecti(g.effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
  // The slot starts with no effect, so there is no reverb until audSetReverb picks an environment.
  alAuxiliaryEffectSloti(g.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
}

// Loads a preset into the effect, except that decay time and high-frequency decay ratio come from
// the values audSetReverb keeps. The preset's own gain is kept, and the caller's volume is applied
// on top as the slot's gain.
void reverb_apply(const EFXEAXREVERBPROPERTIES& p) {
  const ALuint e = g.effect;
  if (g.eax_reverb) {
    alEffectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
    alEffectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    alEffectf(e, AL_EAXREVERB_GAIN, p.flGain);
    alEffectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
    alEffectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
    alEffectf(e, AL_EAXREVERB_DECAY_TIME, g.reverb_decay);
    alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, g.reverb_damping);
    alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
    alEffectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
    alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
    alEffectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
    alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
    alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    alEffectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
    alEffectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
    alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  } else {
    alEffectf(e, AL_REVERB_DENSITY, p.flDensity);
    alEffectf(e, AL_REVERB_DIFFUSION, p.flDiffusion);
    alEffectf(e, AL_REVERB_GAIN, p.flGain);
    alEffectf(e, AL_REVERB_GAINHF, p.flGainHF);
    alEffectf(e, AL_REVERB_DECAY_TIME, g.reverb_decay);
    alEffectf(e, AL_REVERB_DECAY_HFRATIO, g.reverb_damping);
    alEffectf(e, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    alEffectf(e, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    alEffectf(e, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    alEffectf(e, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    alEffectf(e, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    alEffectf(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    alEffecti(e, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  }
  alAuxiliaryEffectSlotf(g.slot, AL_EFFECTSLOT_GAIN, g.reverb_volume);
  // A slot takes a copy of the effect's parameters when it is attached.
  alAuxiliaryEffectSloti(g.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
}

// --- position and level -----------------------------------------------------

// Frames of the voice's queue already played: the source offset counts from
// the first buffer still queued; a stopped source has played them all.
size_t voice_played(const Voice& v) {
  ALint state = AL_INITIAL;
  alGetSourcei(v.source, AL_SOURCE_STATE, &state);
  // Tested before the offset is asked for, since the offset of a stopped source does not tell that
  // its whole queue has played. This covers a voice that ran dry and awaits the next pass.
  if (state == AL_STOPPED) {
    size_t total = 0;
    for (const QueuedBuffer& q : v.queue) total += q.frames;
    return total;
  }
  if (state == AL_INITIAL) return 0;
  ALint offset = 0;
  alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
  return offset > 0 ? static_cast<size_t>(offset) : 0;
}

// AL gives the names as zero-terminated strings one after another, closed by an empty one. Devices
// count from 1: for 2 the loop steps over the first name and returns the second. A number past the
// end gives an empty string.
std::string device_name(int32_t device) {
  const ALCchar* list = nullptr;
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
    list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
  else
    list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
  if (!list) return {};
  for (int32_t i = 1; *list; ++i) {
    if (i == device) return list;
    list += std::strlen(list) + 1;
  }
  return {};
}

// Runs with the mutex held and the streaming thread stopped. AL does not delete a buffer that a
// source still uses, nor an effect slot that a source still feeds, so sources go first, then the
// buffers, then the reverb objects, and the context and device last.
void destroy_all() {
  for (auto& [h, s] : g.samples) {
    if (s->source) {
      alSourceStop(s->source);
      alDeleteSources(1, &s->source);
    }
    alDeleteBuffers(1, &s->buffer);
  }
  g.samples.clear();
  for (Voice& v : g.voices) {
    // Moves the queued buffers to the spare list, so the single delete after the loop covers them
    // too.
    flush_voice(v);
    alDeleteSources(1, &v.source);
  }
  g.voices.clear();
  g.streams.clear();
  if (!g.spare_buffers.empty())
    alDeleteBuffers(static_cast<ALsizei>(g.spare_buffers.size()), g.spare_buffers.data());
  g.spare_buffers.clear();
  if (g.efx) {
    alAuxiliaryEffectSloti(g.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    alDeleteAuxiliaryEffectSlots(1, &g.slot);
    alDeleteEffects(1, &g.effect);
  }
  g.efx = g.eax_reverb = false;
  g.slot = g.effect = 0;
  alcMakeContextCurrent(nullptr);
  if (g.context) alcDestroyContext(g.context);
  if (g.device) alcCloseDevice(g.device);
  g.context = nullptr;
  g.device = nullptr;
}

AudState::~AudState() {
  // Nothing is left to do when the layer was never started or audFree has already joined the
  // thread.
  if (!thread.joinable()) return;
  if (std::this_thread::get_id() == thread.get_id()) {
    thread.detach();  // the process ends from an end procedure
    return;
  }
  {
    std::lock_guard lk(mu);
    // Set under the mutex so that the thread cannot miss it between testing its wait condition and
    // going to sleep.
    quit = true;
  }
  wake.notify_all();
  thread.join();
  std::lock_guard lk(mu);
  destroy_all();
  started = false;
}

}  // namespace

uint32_t audGetVersion() { return AUD_VERSION; }

audError audErrorGetCode() { return t_error; }

const char* audErrorText(audError code) {
  switch (code) {
    case AUD_OK: return "no error";
    case AUD_ERROR_INIT: return "the audio layer is not started";
    case AUD_ERROR_ALREADY: return "the audio layer is already started";
    case AUD_ERROR_DEVICE: return "no audio device could be opened";
    case AUD_ERROR_HANDLE: return "unknown handle";
    case AUD_ERROR_FILEOPEN: return "the file cannot be opened";
    case AUD_ERROR_FORMAT: return "not a playable audio file";
    case AUD_ERROR_PARAM: return "bad argument";
    case AUD_ERROR_THREAD: return "not allowed on the streaming thread";
    case AUD_ERROR_NOTAVAIL: return "not available on this device";
    case AUD_ERROR_NOSOURCE: return "no free output voice";
    case AUD_ERROR_NOTFILE: return "is not a regular file";
  }
  return "unknown error";
}

bool audInit(int32_t device, uint32_t freq, uint32_t flags) {
  std::unique_lock lk(g.mu);
  if (g.started) return fail(AUD_ERROR_ALREADY);
  // Frequencies from 8000 to 192000 Hz are accepted, both ends included, on real and loopback
  // devices alike.
  if (freq < 8000 || freq > 192000) return fail(AUD_ERROR_PARAM);
  const bool loopback = (flags & AUD_DEVICE_LOOPBACK) != 0;
  std::vector<ALCint> attrs;
  if (loopback) {
    g.device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (g.device && !alcIsRenderFormatSupportedSOFT(g.device, static_cast<ALCsizei>(freq), ALC_STEREO_SOFT,
                                                     ALC_FLOAT_SOFT)) {
      alcCloseDevice(g.device);
      g.device = nullptr;
    }
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT};
  } else if (device == 0 || device == -1) {
    g.device = alcOpenDevice(nullptr);
  } else {
    const std::string name = device > 0 ? device_name(device) : std::string();
    if (!name.empty()) g.device = alcOpenDevice(name.c_str());
  }
  if (!g.device) return fail(AUD_ERROR_DEVICE);
  // The closing 0 ends the attribute list. A loopback device also needs the format put in front of
  // these, stereo float, which is why audRender's output takes two floats per frame.
  attrs.insert(attrs.end(), {ALC_FREQUENCY, static_cast<ALCint>(freq), ALC_HRTF_SOFT, ALC_FALSE,
                             ALC_MAX_AUXILIARY_SENDS, 2, 0});
  g.context = alcCreateContext(g.device, attrs.data());
  if (!g.context || !alcMakeContextCurrent(g.context)) {
    if (g.context) alcDestroyContext(g.context);
    alcCloseDevice(g.device);
    g.context = nullptr;
    g.device = nullptr;
    return fail(AUD_ERROR_DEVICE);
  }
  g.loopback = loopback;
  g.rate = freq;
  g.paused = false;
  g.quit = false;
  g.pass_request = g.pass_done = 0;
  g.reverb_volume = 1.0f;
  g.reverb_decay = 1.49f;
  g.reverb_damping = 1.0f;
  reverb_setup();
  g.started = true;
  // The thread first waits for the mutex held here, so its first pass cannot begin before its id
  // and clock are stored and this function has returned.
  g.thread = std::thread(thread_main);
  g.thread_id = g.thread.get_id();
  g.have_thread_clock = pthread_getcpuclockid(g.thread.native_handle(), &g.thread_clock) == 0;
  t_error = AUD_OK;
  return true;
}

bool audFree() {
  {
    std::lock_guard lk(g.mu);
    if (!g.started) return fail(AUD_ERROR_INIT);
    // An end procedure may not stop the layer: the join below would have the thread wait for
    // itself.
    if (on_stream_thread()) return fail(AUD_ERROR_THREAD);
    g.quit = true;
  }
  // The mutex is released before the join, since the thread has to take it to see the quit flag.
  g.wake.notify_all();
  g.thread.join();
  std::lock_guard lk(g.mu);
  destroy_all();
  g.started = false;
  g.have_thread_clock = false;
  g.thread_id = {};
  g.loopback = false;
  g.paused = false;
  t_error = AUD_OK;
  return true;
}

bool audStart() {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  // The device is resumed only after a pause, so repeated calls do nothing more. A loopback device
  // has no output of its own to stop; there the flag alone makes audRender write silence.
  if (g.paused && !g.loopback) alcDeviceResumeSOFT(g.device);
  g.paused = false;
  t_error = AUD_OK;
  return true;
}

bool audStop() {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  if (!g.paused && !g.loopback) alcDevicePauseSOFT(g.device);
  g.paused = true;
  t_error = AUD_OK;
  return true;
}

namespace {

// Until the stream is put into the map it belongs to the local pointer, so each failure return
// discards it whole and no handle has been given out.
uint32_t stream_create(audSource source) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail0(AUD_ERROR_INIT);
  auto s = std::make_unique<Stream>();
  s->source = std::move(source);
  if (const audError e = s->decoder.open(s->source); e != AUD_OK) return fail0(e);
  s->channels = s->decoder.channels();
  s->rate = s->decoder.rate();
  // Decode the first block now: a file that yields nothing is refused here
  // rather than ending the moment it is played.
  s->prefetch.resize(kBufferFrames * static_cast<size_t>(s->channels));
  s->prefetch_frames = s->decoder.read(s->prefetch);
  if (s->prefetch_frames == 0) return fail0(AUD_ERROR_FORMAT);
  s->prefetch.resize(s->prefetch_frames * static_cast<size_t>(s->channels));
  s->handle = new_handle(kStreamTag);
  const uint32_t h = s->handle;
  g.streams.emplace(h, std::move(s));
  t_error = AUD_OK;
  return h;
}

}  // namespace

uint32_t audStreamCreateFile(const char* path) {
  if (!path) return fail0(AUD_ERROR_PARAM);
  audSource src;
  src.path = path;
  return stream_create(std::move(src));
}

uint32_t audStreamCreateMemory(const void* data, size_t length) {
  if (!data || length == 0) return fail0(AUD_ERROR_PARAM);
  audSource src;
  src.memory = true;
  // Only the pointer is stored here, and each restart opens a decoder over it again, so the
  // caller's memory must stay valid and unchanged as long as the stream exists.
  src.data = static_cast<const unsigned char*>(data);
  src.length = length;
  return stream_create(std::move(src));
}

// A stream has one end procedure; a second call replaces the first. Set after the stream has
// already ended, it is first called at the end of the next play. The returned number has no tag,
// so it cannot be mistaken for a stream or sample.
uint32_t audStreamSetEnd(uint32_t stream, audEndProc proc, void* user) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail0(AUD_ERROR_INIT);
  Stream* s = find_stream(stream);
  if (!s) return fail0(AUD_ERROR_HANDLE);
  if (!proc) return fail0(AUD_ERROR_PARAM);
  s->end_proc = proc;
  s->end_user = user;
  s->sync = new_handle(0);
  t_error = AUD_OK;
  return s->sync;
}

bool audStreamPlay(uint32_t stream, bool restart) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  Stream* s = find_stream(stream);
  if (!s) return fail(AUD_ERROR_HANDLE);
  if (s->playing && !restart) {
    t_error = AUD_OK;
    return true;
  }
  // A restart during play drops the queued blocks, so the new start is heard at once. A stream
  // that has ended but still drains is not flushed.
  if (s->playing && s->voice >= 0) flush_voice(g.voices[static_cast<size_t>(s->voice)]);
  if (!s->fresh) {
    // Back to the start: a new decoder over the same source.
    s->prefetch.clear();
    s->prefetch_frames = 0;
    if (const audError e = s->decoder.open(s->source); e != AUD_OK) {
      mark_ended(*s);
      // The failure is told by the return value, so the end procedure is not called for a play
      // that never began.
      s->end_pending = false;
      return fail(e);
    }
    s->fresh = true;
  }
  int vi = s->voice;  // an own voice still draining is kept: its tail plays first
  if (vi < 0) {
    vi = draining_voice(s->channels, s->rate);
    if (vi >= 0) {
      // The former owner loses the voice, so freeing or replaying that stream later leaves this
      // one's sound alone.
      if (Stream* old = find_stream(g.voices[static_cast<size_t>(vi)].owner)) old->voice = -1;
    } else {
      vi = new_voice();
      if (vi < 0) return fail(AUD_ERROR_NOSOURCE);
    }
  }
  // Taken only now, since new_voice may have moved the vector's contents.
  Voice& v = g.voices[static_cast<size_t>(vi)];
  v.in_use = true;
  v.owner = s->handle;
  v.channels = s->channels;
  v.rate = s->rate;
  s->voice = vi;
  // The counters and flags are reset before fill, because a short stream can reach its end inside
  // that call and set the end flag again; clearing it afterwards would lose the end procedure.
  ++s->epoch;
  s->played_frames = 0;
  s->decoder_done = false;
  s->end_pending = false;
  s->playing = true;
  // Queues the first blocks here instead of leaving them to the next pass. If the voice was taken
  // over while playing, the source is not started again and runs on from the old tail into these
  // blocks.
  fill(*s, v);
  ALint state = AL_STOPPED;
  alGetSourcei(v.source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING && !v.queue.empty()) alSourcePlay(v.source);
  t_error = AUD_OK;
  return true;
}

// Sets where the next play begins, and only that one: once a block has been taken, a further play
// reopens the decoder and starts at 0. A stream that is still decoding is refused with
// AUD_ERROR_PARAM.
bool audStreamSetStart(uint32_t stream, uint64_t ms) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  Stream* s = find_stream(stream);
  if (!s) return fail(AUD_ERROR_HANDLE);
  if (s->playing) return fail(AUD_ERROR_PARAM);
  // The prefetched first block belongs to the start: drop it and let the
  // streaming thread read from the new position.
  s->prefetch.clear();
  s->prefetch_frames = 0;
  if (!s->fresh || !s->decoder.is_open()) {
    if (const audError e = s->decoder.open(s->source); e != AUD_OK) return fail(e);
  }
  // Without this audStreamPlay would reopen the decoder and lose the position set below.
  s->fresh = true;
  // 1500 ms at 44100 Hz is frame 66150. Times whose product could overflow at rates up to 384000
  // Hz become the largest frame number instead, and the decoder's seek decides about it.
  const uint64_t frame = ms > UINT64_MAX / 384000 ? UINT64_MAX : ms * static_cast<uint64_t>(s->rate) / 1000;
  if (!s->decoder.seek(frame)) {
    s->decoder.open(s->source);  // back to the start rather than a lost position
    return fail(AUD_ERROR_PARAM);
  }
  t_error = AUD_OK;
  return true;
}

bool audStreamFree(uint32_t stream) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  Stream* s = find_stream(stream);
  if (!s) return fail(AUD_ERROR_HANDLE);
  // The voice goes first, while the stream can still be found, and the sound stops at once. An end
  // not yet collected is dropped, but a procedure whose note the streaming thread already holds
  // can still be called after this returns.
  if (s->voice >= 0) release_voice(s->voice);
  g.streams.erase(stream);
  t_error = AUD_OK;
  return true;
}

int32_t audChannelIsActive(uint32_t channel) {
  std::lock_guard lk(g.mu);
  if (!g.started) {
    t_error = AUD_ERROR_INIT;
    return AUD_ACTIVE_STOPPED;
  }
  t_error = AUD_OK;
  // A stream counts as stopped once its decoder has reached the end, even though its last queued
  // buffers may still be heard.
  if (const Stream* s = find_stream(channel)) return s->playing ? AUD_ACTIVE_PLAYING : AUD_ACTIVE_STOPPED;
  if (const Sample* m = find_sample(channel)) {
    if (!m->source) return AUD_ACTIVE_STOPPED;
    ALint state = AL_STOPPED;
    alGetSourcei(m->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING ? AUD_ACTIVE_PLAYING : AUD_ACTIVE_STOPPED;
  }
  t_error = AUD_ERROR_HANDLE;
  return AUD_ACTIVE_STOPPED;
}

// The position is in bytes of 16-bit samples: 44100 stereo frames give 176400. For a stream it
// counts from where this play began, not from the start of the file, if audStreamSetStart moved
// it.
uint64_t audChannelGetPosition(uint32_t channel) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail0(AUD_ERROR_INIT);
  t_error = AUD_OK;
  if (const Stream* s = find_stream(channel)) {
    uint64_t frames = s->played_frames;
    if (s->voice >= 0) {
      const Voice& v = g.voices[static_cast<size_t>(s->voice)];
      size_t played = voice_played(v);
      // Spreads the played frames over the queue from the front. With 1000 frames of an earlier
      // stream ahead of this one's first block and 1500 played, the first entry absorbs 1000 and
      // 500 count here.
      for (const QueuedBuffer& q : v.queue) {
        const size_t n = std::min(played, q.frames);
        if (q.owner == s->handle && q.epoch == s->epoch) frames += n;
        played -= n;
        if (played == 0) break;
      }
    }
    return frames * static_cast<uint64_t>(s->channels) * 2;
  }
  if (const Sample* m = find_sample(channel)) {
    if (!m->source) return 0;
    ALint offset = 0;
    alGetSourcei(m->source, AL_SAMPLE_OFFSET, &offset);
    return static_cast<uint64_t>(std::max(offset, 0)) * static_cast<uint64_t>(m->channels) * 2;
  }
  return fail0(AUD_ERROR_HANDLE);
}

// Peak of the next 20 ms or so of a stream, left in the low 16 bits and right in the high 16, each
// from 0 to 32768. Samples report 0, as their data is not kept after loading.
uint32_t audChannelGetLevel(uint32_t channel) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail0(AUD_ERROR_INIT);
  t_error = AUD_OK;
  const Stream* s = find_stream(channel);
  if (!s) return find_sample(channel) ? 0 : fail0(AUD_ERROR_HANDLE);
  if (s->voice < 0) return 0;
  const Voice& v = g.voices[static_cast<size_t>(s->voice)];
  size_t skip = voice_played(v);
  // At 48000 Hz this is 961 frames; the added one keeps the window from being empty.
  size_t window = static_cast<size_t>(kLevelWindow * s->rate) + 1;
  int left = 0;
  int right = 0;
  const size_t ch = static_cast<size_t>(s->channels);
  for (const QueuedBuffer& q : v.queue) {
    if (window == 0) break;
    if (skip >= q.frames) {
      skip -= q.frames;
      continue;
    }
    // The window can run over a buffer boundary: with 4000 of 4096 frames played and 961 wanted,
    // 96 come from this buffer and 865 from the next. Blocks of another play use up their share of
    // the window without adding to the peak.
    const size_t end = std::min(q.frames, skip + window);
    if (q.owner == s->handle && q.epoch == s->epoch) {
      for (size_t f = skip; f < end; ++f) {
        // Widened to int first, so that -32768 has a positive counterpart. For mono the index of
        // the right channel is the same as the left, and both halves are equal.
        left = std::max(left, std::abs(static_cast<int>(q.pcm[f * ch])));
        right = std::max(right, std::abs(static_cast<int>(q.pcm[f * ch + ch - 1])));
      }
    }
    window -= end - skip;
    skip = 0;
  }
  return static_cast<uint32_t>(left) | (static_cast<uint32_t>(right) << 16);
}

uint32_t audSampleLoad(const char* path) {
  if (!path) return fail0(AUD_ERROR_PARAM);
  // Decode outside the lock: samples may be long.
  audSource src;
  src.path = path;
  audDecoder dec;
  if (const audError e = dec.open(src); e != AUD_OK) return fail0(e);
  const size_t ch = static_cast<size_t>(dec.channels());
  std::vector<int16_t> pcm;
  size_t frames = 0;
  for (;;) {
    pcm.resize((frames + kBufferFrames) * ch);
    // Each round appends one block behind the frames read so far, and a short one ends the loop.
    // The length limit is tested after full blocks; at the limit a stereo sample takes 128 MiB,
    // which the size argument of alBufferData can still hold.
    const size_t n = dec.read(std::span<int16_t>(pcm).subspan(frames * ch));
    frames += n;
    if (n < kBufferFrames) break;
    if (frames > kMaxSampleFrames) return fail0(AUD_ERROR_FORMAT);
  }
  if (frames == 0) return fail0(AUD_ERROR_FORMAT);
  pcm.resize(frames * ch);

  std::lock_guard lk(g.mu);
  // Tested only now, under the mutex, because the layer may have been stopped while the file was
  // decoded.
  if (!g.started) return fail0(AUD_ERROR_INIT);
  auto m = std::make_unique<Sample>();
  m->channels = dec.channels();
  m->buffer = take_buffer();
  if (!m->buffer) return fail0(AUD_ERROR_NOSOURCE);
  alBufferData(m->buffer, pcm_format(m->channels), pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
               dec.rate());
  const uint32_t h = new_handle(kSampleTag);
  g.samples.emplace(h, std::move(m));
  t_error = AUD_OK;
  return h;
}

bool audSamplePlay(uint32_t sample) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  Sample* m = find_sample(sample);
  if (!m) return fail(AUD_ERROR_HANDLE);
  // The source is made at the first play and then kept. A sample has just this one, so playing it
  // again restarts it rather than adding a second sound.
  if (!m->source) {
    alGetError();
    alGenSources(1, &m->source);
    if (alGetError() != AL_NO_ERROR) {
      // Back to 0, so the next call tries again instead of using a name that was not made.
      m->source = 0;
      return fail(AUD_ERROR_NOSOURCE);
    }
    setup_source(m->source);
    alSourcei(m->source, AL_BUFFER, static_cast<ALint>(m->buffer));
  }
  alSourceStop(m->source);
  alSourceRewind(m->source);
  alSourcePlay(m->source);
  t_error = AUD_OK;
  return true;
}

bool audSampleStop(uint32_t sample) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  Sample* m = find_sample(sample);
  if (!m) return fail(AUD_ERROR_HANDLE);
  if (m->source) alSourceStop(m->source);
  t_error = AUD_OK;
  return true;
}

bool audSetReverb(int32_t environment, float volume, float decay, float damping) {
  std::lock_guard lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  if (!g.efx) return fail(AUD_ERROR_NOTAVAIL);
  // A negative volume, decay or damping keeps the stored value; others are limited, so a volume of
  // 1.5 becomes 1. They are stored even when the environment is out of range, which turns the
  // reverb off, and take effect with the next valid one.
  if (volume >= 0.0f) g.reverb_volume = std::min(volume, 1.0f);
  if (decay >= 0.0f) g.reverb_decay = std::clamp(decay, 0.1f, 20.0f);
  if (damping >= 0.0f) g.reverb_damping = std::clamp(damping, 0.1f, 2.0f);
  if (environment < 0 || environment >= AUD_ENVIRONMENT_COUNT)
    alAuxiliaryEffectSloti(g.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
  else
    reverb_apply(kEnvironments[environment]);
  t_error = AUD_OK;
  return true;
}

// Writes interleaved stereo floats, two per frame, in blocks of at most 1024 frames: 2500 become
// 1024, 1024 and 452. Before each block the streaming thread makes one full pass, so queues and
// end procedures keep step with the output however fast it is rendered.
bool audRender(float* out, size_t frames) {
  std::unique_lock lk(g.mu);
  if (!g.started) return fail(AUD_ERROR_INIT);
  if (!g.loopback) return fail(AUD_ERROR_NOTAVAIL);
  if (on_stream_thread()) return fail(AUD_ERROR_THREAD);
  if (!out) return fail(AUD_ERROR_PARAM);
  while (frames > 0) {
    const size_t n = std::min(frames, kRenderBlock);
    const uint64_t want = ++g.pass_request;
    g.wake.notify_all();
    // Waiting releases the mutex, which the pass needs. The state is tested again afterwards
    // because the layer may have been stopped in the meantime.
    g.pass_done_cv.wait(lk, [&] { return g.pass_done >= want || g.quit; });
    if (!g.started || g.quit) return fail(AUD_ERROR_INIT);
    if (g.paused)
      std::fill_n(out, n * 2, 0.0f);
    else
      alcRenderSamplesSOFT(g.device, out, static_cast<ALCsizei>(n));
    out += n * 2;
    frames -= n;
  }
  t_error = AUD_OK;
  return true;
}

double audStreamThreadCpuSeconds() {
  std::lock_guard lk(g.mu);
  // The clock belongs to the running thread, so audFree clears this flag after the join; without a
  // thread the answer is 0.
  if (!g.have_thread_clock) return 0.0;
  timespec ts{};
  if (clock_gettime(g.thread_clock, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
