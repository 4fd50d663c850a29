// aud: the audio layer of qel. Output and environment reverb go to the
// system's audio library, decoding (WAV, Ogg Vorbis, from a file or from a
// memory block) to the sound-file library; the sound module of the show
// (app/sound.h) is built on these calls only.
//
// Use:
//   audInit(0, 44100, 0);                      // default output, stereo
//   audStart();
//   uint32_t s = audStreamCreateFile("song.ogg");
//   audStreamSetEnd(s, on_end, nullptr);       // called on the streaming thread
//   audStreamPlay(s, true);
//   ...
//   audStop(); audFree();
//
// Handles are 32-bit numbers, 0 never valid; a freed or unknown handle is
// refused with AUD_ERROR_HANDLE, never a crash. Every call may be made from
// any thread, including from an end-of-stream procedure, except audFree and
// audRender, which the end-of-stream procedure must not call.
//
// Streams are decoded ahead by one streaming thread that lives from audInit
// to audFree. When a stream's decoder reaches the end (or fails), the stream
// stops being active and its end procedure is called once on that thread,
// with no lock of the layer held, while the last decoded buffers still play.
// A stream played while such an ended stream still drains takes over its
// output queue, so a song restarted from the end procedure follows the old
// one without a gap.
//
// With AUD_DEVICE_LOOPBACK, audInit opens no output: the mix is rendered into
// memory by audRender (stereo float at the given rate), and the streaming
// thread runs one pass before every block that audRender renders. Rendering
// is then deterministic and much faster than real time (tests, tools).
#pragma once

#include <cstddef>
#include <cstdint>

// The layer's version as the header knows it; audGetVersion() returns the
// version of the compiled layer. A caller compares the two.
inline constexpr uint32_t AUD_VERSION = 0x00010000;  // 1.0

// audInit flags.
inline constexpr uint32_t AUD_DEVICE_LOOPBACK = 1;  // render into memory (audRender)

// audChannelIsActive results.
inline constexpr int32_t AUD_ACTIVE_STOPPED = 0;
inline constexpr int32_t AUD_ACTIVE_PLAYING = 1;

// Environments of audSetReverb, 0 to AUD_ENVIRONMENT_COUNT - 1 (generic,
// padded cell, room, bathroom, living room, stone room, auditorium, concert
// hall, cave, arena, hangar, carpeted hallway, hallway, stone corridor,
// alley, forest, city, mountains, quarry, plain, parking lot, sewer pipe,
// underwater, drugged, dizzy, psychotic).
inline constexpr int32_t AUD_ENVIRONMENT_COUNT = 26;

enum audError : int32_t {
  AUD_OK = 0,
  AUD_ERROR_INIT,      // the layer is not started
  AUD_ERROR_ALREADY,   // audInit while started
  AUD_ERROR_DEVICE,    // no such output device, or it cannot be opened
  AUD_ERROR_HANDLE,    // unknown or freed handle
  AUD_ERROR_FILEOPEN,  // the file cannot be opened
  AUD_ERROR_FORMAT,    // not audio, or a layout the layer does not play
  AUD_ERROR_PARAM,     // a bad argument
  AUD_ERROR_THREAD,    // a call the streaming thread must not make
  AUD_ERROR_NOTAVAIL,  // not available on this device (audRender on an output)
  AUD_ERROR_NOSOURCE,  // the output has no free voice left
  AUD_ERROR_NOTFILE,   // not a regular file (a FIFO, socket, device or folder)
};

// End-of-stream procedure: sync handle (audStreamSetEnd's result), stream
// handle, data (always 0) and the user value given to audStreamSetEnd.
using audEndProc = void (*)(uint32_t sync, uint32_t channel, uint32_t data, void* user);

uint32_t audGetVersion();
// The error of the last call on this thread.
audError audErrorGetCode();
const char* audErrorText(audError code);

// device: 0 (or -1) the default output, 1..n the n-th output the system
// lists; freq: output rate in Hz; flags: AUD_DEVICE_*. Stereo output.
bool audInit(int32_t device, uint32_t freq, uint32_t flags);
// Stops the streaming thread, frees every stream and sample, closes the
// device. Refused on the streaming thread.
bool audFree();
// Output start and stop: stop pauses the whole mix (streams and samples keep
// their place), start resumes it. The output runs after audInit.
bool audStart();
bool audStop();

// Streams. The memory block must stay valid until the stream is freed.
uint32_t audStreamCreateFile(const char* path);
uint32_t audStreamCreateMemory(const void* data, size_t length);
// Sets the end procedure (one per stream; a new call replaces it). Returns
// a sync handle, 0 on failure.
uint32_t audStreamSetEnd(uint32_t stream, audEndProc proc, void* user);
// Plays from the start (restart true, or the stream is not playing) or lets
// a playing stream go on (restart false).
bool audStreamPlay(uint32_t stream, bool restart);
bool audStreamFree(uint32_t stream);
// Makes the next play of a stream that is not playing begin `ms`
// milliseconds in (the sample frame ms x rate / 1000) instead of at the
// start; later plays from the start are unchanged. AUD_ERROR_PARAM when
// playing or past the end.
bool audStreamSetStart(uint32_t stream, uint64_t ms);

// Streams and samples. Unknown handles give AUD_ACTIVE_STOPPED and 0.
int32_t audChannelIsActive(uint32_t channel);
// Bytes of 16-bit PCM (frames x channels x 2) of the stream heard so far.
uint64_t audChannelGetPosition(uint32_t channel);
// Peak of the samples playing now (the next 20 ms of the stream's output):
// left channel in the low 16 bits, right in the high 16 bits, 0..32768.
uint32_t audChannelGetLevel(uint32_t channel);

// Samples: a whole file decoded into memory, one voice each.
uint32_t audSampleLoad(const char* path);
// Plays the sample from its start, restarting it when it is playing.
bool audSamplePlay(uint32_t sample);
bool audSampleStop(uint32_t sample);

// Environment reverb on everything that plays: environment 0..25 with the
// reverb's volume 0..1, decay time in seconds (0.1..20) and damping 0..2
// (0: highs die first, 1: even, 2: lows die first); a negative volume, decay
// or damping keeps the current value. Any other environment switches the
// reverb off.
bool audSetReverb(int32_t environment, float volume, float decay, float damping);

// Loopback devices only: renders `frames` stereo frames of 32-bit float
// into `out` (2 x frames values). Refused on the streaming thread.
bool audRender(float* out, size_t frames);

// CPU seconds the streaming thread has used (measurements).
double audStreamThreadCpuSeconds();
