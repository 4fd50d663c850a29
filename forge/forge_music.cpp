// Synthesiser and Ogg Vorbis writer of the content generator. See
// forge_music.h.
//
// Every note is rendered on its own into three stereo buses: dry, delay send
// and reverb send. The delay is a ping-pong echo of three steps (a dotted
// eighth), the reverb a small Schroeder network. Noise comes from a
// generator seeded per note, so the result does not depend on anything but
// the score.
#include "forge_music.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr double SR = FORGE_SAMPLE_RATE;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

struct Bus {
  std::vector<float> l, r;
  explicit Bus(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
};

// The three buses have the same length, so one frame index is valid in all of them, and frames is
// the bound that render and the effects loop to.
struct Mix {
  size_t frames;
  Bus dry, delay, reverb;
  explicit Mix(size_t n) : frames(n), dry(n), delay(n), reverb(n) {}
};

// Xorshift generator with 32 bits of state. The voices draw one value per sample, so the sequence
// depends on the seed and on the order of the calls.
class Noise {
 public:
  // The multiplier is odd, so different seeds give different starting states, and neighbouring
  // seeds start far apart.
  explicit Noise(uint32_t seed) : s_(seed * 2654435761u + 0x6D2B79F5u) {}
  double next() {  // -1..1
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    // State 0x80000000 maps to 0.0 and 0xFFFFFFFF to just below 1.
    return static_cast<double>(s_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t s_;
};

// Chamberlin state-variable filter.
struct Svf {
  double low = 0, band = 0;
  double run(double in, double cutoff, double q) {
    // The clamp keeps f below about 0.96, where this filter form still behaves; sweeps may ask for
    // more and are held at 7000 Hz.
    cutoff = std::clamp(cutoff, 20.0, 7000.0);
    const double f = 2.0 * std::sin(std::numbers::pi * cutoff / SR);
    // The order matters: low takes the band value of the previous sample, then high uses the new
    // low. q is damping, so a smaller q resonates more. Callers that want the band-pass output
    // ignore the return value and read band.
    low += f * band;
    const double high = in - low - q * band;
    band += f * high;
    return low;
  }
};

// Correction that rounds off the jump of a sawtooth. t is the phase in 0..1 and dt the phase step
// per sample; only the samples within one step of the wrap are changed. At t = 0 it gives -1 and
// just before 1 it gives nearly +1, so the saw passes through 0 there instead of leaping from +1
// to -1, which reduces aliasing.
double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

struct Saw {
  double phase = 0;
  double run(double freq) {
    const double dt = freq / SR;
    const double v = 2.0 * phase - 1.0 - poly_blep(phase, dt);
    phase += dt;
    // One subtraction is enough as long as freq stays below the sample rate.
    if (phase >= 1.0) phase -= 1.0;
    return v;
  }
};

// Equal temperament with note 69 at 440 Hz: twelve notes lower, 57 gives 220 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

struct Sends {
  float dry, delay, reverb;
};

// Renders `length` seconds of a mono voice, panned, into the buses.
template <typename Voice>
void render(Mix& mix, const ForgeNote& n, double length, Sends sends, Voice&& voice) {
  // A start that rounds below zero becomes a huge unsigned value, so the next test drops that
  // note, just as it drops one that starts after the end.
  const auto first = static_cast<size_t>(std::llround(n.start * SR));
  if (first >= mix.frames) return;
  // A note that would ring past the end of the track is cut there.
  const size_t count = std::min(static_cast<size_t>(length * SR), mix.frames - first);
  // Equal-power panning: pan -1 gives gains (1.41, 0), 0 gives (1, 1) and +1 gives (0, 1.41), so
  // the squares add up to 2 at each position.
  const double angle = (static_cast<double>(n.pan) + 1.0) * std::numbers::pi / 4.0;
  const double gl = std::cos(angle) * std::numbers::sqrt2, gr = std::sin(angle) * std::numbers::sqrt2;
  for (size_t i = 0; i < count; ++i) {
    // The voice is called exactly once per frame, in order, with the time since the note began.
    // The lambdas rely on this, because they advance phases, filters and noise by one sample per
    // call.
    const double v = voice(static_cast<double>(i) / SR) * static_cast<double>(n.velocity);
    const size_t k = first + i;
    const auto l = static_cast<float>(v * gl), r = static_cast<float>(v * gr);
    mix.dry.l[k] += l * sends.dry;
    mix.dry.r[k] += r * sends.dry;
    if (sends.delay > 0.0f) {
      mix.delay.l[k] += l * sends.delay;
      mix.delay.r[k] += r * sends.delay;
    }
    if (sends.reverb > 0.0f) {
      mix.reverb.l[k] += l * sends.reverb;
      mix.reverb.r[k] += r * sends.reverb;
    }
  }
}

// Attack / hold / release envelope.
double envelope(double t, double attack, double hold, double release) {
  // Times are in seconds from the note's start, and hold is the moment the release begins, not a
  // duration after the attack. Callers keep attack below hold, or the level would jump at the
  // release.
  if (t < attack) return t / attack;
  if (t < hold) return 1.0;
  const double r = (t - hold) / release;
  // The factor 1 - r brings the tail to exactly zero at the end of the release; the exponential
  // alone would stop at about 0.018 and could click. Halfway through, the level is about 0.07.
  return r >= 1.0 ? 0.0 : std::exp(-4.0 * r) * (1.0 - r);
}

void kick(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  double phase = 0;
  render(mix, n, 0.5, {0.9f, 0, 0.03f}, [&](double t) {
    // The pitch drops from 164 Hz towards 44 Hz. The phase is accumulated sample by sample because
    // the frequency changes; computing it as frequency times t would bend the pitch wrongly.
    phase += TWO_PI * (44.0 + 120.0 * std::exp(-t * 32.0)) / SR;
    const double click = t < 0.004 ? noise.next() * (1.0 - t / 0.004) * 0.3 : 0.0;
    return std::sin(phase) * std::exp(-t * 6.5) + click;
  });
}

void snare(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  double phase = 0, prev = 0;
  render(mix, n, 0.3, {0.45f, 0, 0.18f}, [&](double t) {
    phase += TWO_PI * 190.0 / SR;
    const double w = noise.next();
    // The difference of neighbouring noise samples is a cheap high-pass: slow changes cancel and
    // the hiss remains. The hats and the crash do the same.
    const double hp = w - prev;
    prev = w;
    return std::sin(phase) * std::exp(-t * 22.0) * 0.5 + hp * std::exp(-t * 15.0) * 0.45;
  });
}

void hat(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  // Decay rate and length go together: 9 over 0.45 s and 55 over 0.09 s both leave less than 2
  // percent of the level where the sound is cut off. Change one and the other needs a look.
  const double decay = n.instrument == ForgeInstrument::HatOpen ? 9.0 : 55.0;
  double prev = 0;
  render(mix, n, n.instrument == ForgeInstrument::HatOpen ? 0.45 : 0.09, {0.16f, 0.05f, 0.05f}, [&](double t) {
    const double w = noise.next();
    const double hp = w - prev;
    prev = w;
    return hp * std::exp(-t * decay);
  });
}

void clap(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  Svf bp;
  render(mix, n, 0.35, {0.5f, 0, 0.3f}, [&](double t) {
    bp.run(noise.next(), 1400.0, 0.7);
    // Three bursts at 0, 10 and 20 ms, each falling to about 5 percent, imitate several hands; the
    // tail starts at full level at 30 ms.
    const double burst = t < 0.03 ? std::exp(-std::fmod(t, 0.01) * 300.0) : std::exp(-(t - 0.03) * 16.0);
    return bp.band * burst * 1.6;
  });
}

void crash(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  double prev = 0;
  render(mix, n, 2.8, {0.12f, 0, 0.25f}, [&](double t) {
    const double w = noise.next();
    const double hp = w - prev;
    prev = w;
    return hp * std::exp(-t * 1.7) * (t < 0.002 ? t / 0.002 : 1.0);
  });
}

void boom(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  double phase = 0;
  Svf lp;
  render(mix, n, 2.2, {0.8f, 0, 0.3f}, [&](double t) {
    // The sine glides from 70 Hz down towards 30 Hz.
    phase += TWO_PI * (30.0 + 40.0 * std::exp(-t * 5.0)) / SR;
    const double rumble = lp.run(noise.next(), 300.0, 1.0) * std::exp(-t * 4.0);
    return (std::sin(phase) * 0.9 + rumble * 0.8) * std::exp(-t * 1.8);
  });
}

void riser(Mix& mix, const ForgeNote& n, Noise& noise, double /*freq*/) {
  Svf bp;
  // The lower limit also keeps the division t / len below from dividing by zero.
  const double len = std::max(n.length, 0.1);
  render(mix, n, len, {0.22f, 0.1f, 0.3f}, [&](double t) {
    const double x = t / len;
    // The centre frequency rises exponentially, from 250 Hz through about 1320 Hz halfway to 7000
    // Hz at the end, which is the limit Svf::run clamps to. The level grows with x squared, so the
    // sound stops at its loudest point.
    bp.run(noise.next(), 250.0 * std::pow(28.0, x), 0.5);
    return bp.band * x * x;
  });
}

void bass(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double freq) {
  Saw saw;
  Svf lp;
  double sub = 0;
  // The minimum keeps the hold longer than the 4 ms attack. The rendered length adds 0.08 s so
  // that the 0.07 s release can finish.
  const double hold = std::max(n.length, 0.02);
  render(mix, n, hold + 0.08, {0.3f, 0, 0}, [&](double t) {
    const double env = envelope(t, 0.004, hold, 0.07);
    // Velocity opens the filter as well as scaling the level in render: at 1.0 the cutoff starts
    // at 1780 Hz and falls towards 180 Hz.
    const double cut = 180.0 + 1600.0 * std::exp(-t * 10.0) * static_cast<double>(n.velocity);
    sub += TWO_PI * freq / SR;
    return (lp.run(saw.run(freq), cut, 0.6) * 0.8 + std::sin(sub) * 0.55) * env;
  });
}

void pad(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double freq) {
  std::array<Saw, 3> saws;
  // Spreading the starting phases over the cycle keeps the three saws from wrapping together at
  // the first sample. The detuning of about 6 cents either way then makes them drift against each
  // other.
  for (size_t k = 0; k < saws.size(); ++k) saws[k].phase = static_cast<double>(k) / 3.0;
  Svf lp;
  const double hold = std::max(n.length, 0.1);
  // Short notes get a shorter attack, so the swell is over before the release: a hold of 1 s gives
  // 0.5 s.
  const double attack = std::min(0.8, hold * 0.5);
  render(mix, n, hold + 1.4, {0.055f, 0, 0.09f}, [&](double t) {
    const double env = envelope(t, attack, hold, 1.4);
    double v = 0;
    static constexpr double DETUNE[3] = {0.9965, 1.0, 1.0035};
    for (size_t k = 0; k < saws.size(); ++k) v += saws[k].run(freq * DETUNE[k]);
    const double cut = 900.0 + 500.0 * std::sin(t * 1.3);
    return lp.run(v, cut, 0.9) * env;
  });
}

void pluck(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double freq) {
  Saw a, b;
  // Half a cycle apart, the difference of the two saws is a square wave between -1 and +1.
  b.phase = 0.5;
  Svf lp;
  render(mix, n, 0.9, {0.13f, 0.14f, 0.05f}, [&](double t) {
    const double pulse = a.run(freq) - b.run(freq);
    const double cut = 350.0 + 4500.0 * std::exp(-t * 18.0);
    return lp.run(pulse, cut, 0.5) * std::exp(-t * 5.5) * (t < 0.002 ? t / 0.002 : 1.0);
  });
}

void lead(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double freq) {
  Saw a, b;
  Svf lp;
  double vib = 0;
  const double hold = std::max(n.length, 0.05);
  render(mix, n, hold + 0.25, {0.12f, 0.12f, 0.08f}, [&](double t) {
    vib += TWO_PI * 5.5 / SR;
    // Vibrato sets in after 150 ms, so short notes stay steady; 0.004 is about 7 cents.
    const double depth = t > 0.15 ? 0.004 : 0.0;
    const double f = freq * (1.0 + depth * std::sin(vib));
    // The second saw lies slightly above the octave, so it beats slowly against the first: about
    // 1.3 Hz for a 440 Hz note.
    const double v = a.run(f) * 0.6 + b.run(f * 2.003) * 0.25;
    return lp.run(v, 2600.0, 0.8) * envelope(t, 0.01, hold, 0.22);
  });
}

void bell(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double freq) {
  double pc = 0, pm = 0;
  const double len = std::max(n.length, 0.3) + 1.6;
  render(mix, n, len, {0.12f, 0.1f, 0.14f}, [&](double t) {
    pm += TWO_PI * freq * 3.5 / SR;
    pc += TWO_PI * freq / SR;
    // Frequency modulation: the modulator at 3.5 times the pitch adds partials that are not whole
    // multiples of it, which sounds metallic. The index decays faster than the level, so the tone
    // gets purer as it fades.
    const double index = 2.2 * std::exp(-t * 3.0);
    return std::sin(pc + index * std::sin(pm)) * std::exp(-t * 2.4) * (t < 0.003 ? t / 0.003 : 1.0);
  });
}

void tick(Mix& mix, const ForgeNote& n, Noise& /*noise*/, double /*freq*/) {
  double pc = 0, pm = 0;
  render(mix, n, 0.08, {0.1f, 0.04f, 0.02f}, [&](double t) {
    pm += TWO_PI * 2900.0 / SR;
    pc += TWO_PI * 2050.0 / SR;
    return std::sin(pc + 3.0 * std::sin(pm)) * std::exp(-t * 70.0);
  });
}

using Instrument = void (*)(Mix& mix, const ForgeNote& n, Noise& noise, double freq);

// Maps a score instrument to its voice. Both hats share one function, which looks at the note
// again to tell them apart. A value outside the enumeration gives nullptr, and play then skips the
// note.
Instrument instrument(ForgeInstrument i) {
  switch (i) {
    case ForgeInstrument::Kick: return kick;
    case ForgeInstrument::Snare: return snare;
    case ForgeInstrument::HatClosed:
    case ForgeInstrument::HatOpen: return hat;
    case ForgeInstrument::Clap: return clap;
    case ForgeInstrument::Crash: return crash;
    case ForgeInstrument::Boom: return boom;
    case ForgeInstrument::Riser: return riser;
    case ForgeInstrument::Bass: return bass;
    case ForgeInstrument::Pad: return pad;
    case ForgeInstrument::Pluck: return pluck;
    case ForgeInstrument::Lead: return lead;
    case ForgeInstrument::Bell: return bell;
    case ForgeInstrument::Tick: return tick;
  }
  return nullptr;
}

void play(Mix& mix, const ForgeNote& n, uint32_t seed) {
  Noise noise(seed);
  const double freq = midi_hz(static_cast<double>(n.pitch));
  if (const Instrument voice = instrument(n.instrument)) voice(mix, n, noise, freq);
}

// Ping-pong echo of the delay bus, added to the dry bus.
void apply_delay(Mix& mix) {
  // With a step of 120 ms the delay is 15876 samples.
  const auto d = static_cast<size_t>(std::llround(3 * FORGE_STEP_MS / 1000.0 * SR));
  std::vector<float> left(mix.frames, 0.0f), right(mix.frames, 0.0f);
  constexpr float feedback = 0.42f, level = 0.55f;
  for (size_t i = 0; i < mix.frames; ++i) {
    // The send is summed to mono, so a note's own panning does not carry over to its echoes.
    const float in = 0.5f * (mix.delay.l[i] + mix.delay.r[i]);
    const float fromr = i >= d ? right[i - d] : 0.0f;
    const float froml = i >= d ? left[i - d] : 0.0f;
    // The two lines feed each other: the input enters the left one, the right one repeats it d
    // samples later, and 0.42 of that returns to the left. An impulse of 1 is heard left at d and
    // right at 2d with 0.55, then left at 3d and right at 4d with 0.231.
    left[i] = in + fromr * feedback;
    right[i] = froml;
    mix.dry.l[i] += froml * level;
    mix.dry.r[i] += (i >= d ? right[i - d] : 0.0f) * level;
  }
}

struct Comb {
  std::vector<float> buf;
  size_t pos = 0;
  float store = 0;
  explicit Comb(size_t n) : buf(n, 0.0f) {}
  float run(float in, float feedback, float damp) {
    const float out = buf[pos];
    // A one-pole low-pass inside the loop, so high frequencies die away faster than low ones at
    // each pass. The buffer must not be empty, and feedback has to stay below 1 for the sound to
    // decay.
    store = out * (1.0f - damp) + store * damp;
    buf[pos] = in + store * feedback;
    pos = (pos + 1) % buf.size();
    return out;
  }
};

struct Allpass {
  std::vector<float> buf;
  size_t pos = 0;
  explicit Allpass(size_t n) : buf(n, 0.0f) {}
  float run(float in) {
    const float b = buf[pos];
    buf[pos] = in + b * 0.5f;
    pos = (pos + 1) % buf.size();
    // An impulse of 1 comes out as -1 at once, then as 1, 0.5, 0.25 and so on at intervals of the
    // buffer length, which thickens the echoes of the combs.
    return b - in;
  }
};

void apply_reverb(Mix& mix) {
  for (int ch = 0; ch < 2; ++ch) {
    // The right channel's delays are 23 samples longer, so the two tails differ and the reverb
    // sounds wide.
    const size_t spread = ch ? 23 : 0;
    // The lengths, 32 to 37 ms, are unequal so that the echoes do not coincide. At feedback 0.84
    // low frequencies need about 40 passes, or 1.4 s, to fall by 60 dB.
    std::array<Comb, 4> combs{Comb(1557 + spread), Comb(1617 + spread), Comb(1491 + spread), Comb(1422 + spread)};
    std::array<Allpass, 2> passes{Allpass(556 + spread), Allpass(225 + spread)};
    std::vector<float>& in = ch ? mix.reverb.r : mix.reverb.l;
    std::vector<float>& out = ch ? mix.dry.r : mix.dry.l;
    for (size_t i = 0; i < mix.frames; ++i) {
      float v = 0.0f;
      // The combs run in parallel on a quarter of the input each; their sum then goes through the
      // passes in series.
      for (Comb& c : combs) v += c.run(in[i] * 0.25f, 0.84f, 0.3f);
      for (Allpass& a : passes) v = a.run(v);
      out[i] += v * 0.8f;
    }
  }
}

// Table-driven CRC of Ogg pages: polynomial 0x04C11DB7, no reflection.
uint32_t ogg_crc(const unsigned char* data, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      // Bits are shifted out from the top: entry 1 reaches the top bit after seven shifts, and the
      // eighth yields 0x04C11DB7 itself. The sum starts at 0 and has no final inversion, as Ogg
      // requires.
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

// libsndfile gives every stream a random serial number; replace it in every
// page with a fixed one and fix the page checksums.
void fix_ogg_serial(const fs::path& file) {
  std::vector<unsigned char> bytes(fs::file_size(file));
  {
    // The stream lives in its own block so that the file is closed before it is reopened for
    // writing below.
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
      throw std::runtime_error("cannot read back " + file.string());
  }
  constexpr uint32_t SERIAL = 0x21316C71u;
  size_t pos = 0;
  while (pos + 27 <= bytes.size()) {
    if (std::memcmp(&bytes[pos], "OggS", 4) != 0) throw std::runtime_error("unexpected Ogg layout in " + file.string());
    // Byte 26 of the 27-byte page header counts the segment sizes that follow it, and the body is
    // as long as their sum. Sizes 255, 255 and 10 make a body of 520 and a page of 27 + 3 + 520 =
    // 550 bytes.
    const size_t segments = bytes[pos + 26];
    if (pos + 27 + segments > bytes.size()) throw std::runtime_error("truncated Ogg page in " + file.string());
    size_t body = 0;
    for (size_t s = 0; s < segments; ++s) body += bytes[pos + 27 + s];
    const size_t page = 27 + segments + body;
    if (pos + page > bytes.size()) throw std::runtime_error("truncated Ogg page in " + file.string());
    // The serial sits at bytes 14 to 17 and the checksum at 22 to 25, both little-endian. The
    // checksum covers the whole page with its own field zeroed, so the new serial and the zeros
    // must be in place before ogg_crc runs.
    for (int k = 0; k < 4; ++k) {
      bytes[pos + 14 + k] = static_cast<unsigned char>(SERIAL >> (8 * k));
      bytes[pos + 22 + k] = 0;
    }
    const uint32_t crc = ogg_crc(&bytes[pos], page);
    for (int k = 0; k < 4; ++k) bytes[pos + 22 + k] = static_cast<unsigned char>(crc >> (8 * k));
    pos += page;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

std::vector<float> ForgeRenderMusic(const ForgeScore& score) {
  const auto frames = static_cast<size_t>(std::llround(FORGE_SHOW_SECONDS * SR));
  Mix mix(frames);
  uint32_t seed = 1;
  // The seed is the note's position in the score, so inserting or moving a note changes the noise
  // of the notes after it too.
  for (const ForgeNote& n : score.notes) play(mix, n, seed++);
  // Both effects add to the dry bus and read only their own send, so the echoes get no reverb and
  // these two calls could be swapped. The mastering below needs both done.
  apply_delay(mix);
  apply_reverb(mix);

  std::vector<float> out(frames * 2);
  // A gentle fade at both ends; remove DC with a one-pole high-pass.
  const double fade_in = 0.02 * SR, fade_out = 7.0 * SR;
  double prev_l = 0, prev_r = 0, hp_l = 0, hp_r = 0;
  // Puts the corner of the high-pass at about 3.5 Hz, below the audible range.
  constexpr double R = 0.9995;
  float peak = 0.0f;
  for (size_t i = 0; i < frames; ++i) {
    double g = 1.0;
    if (static_cast<double>(i) < fade_in) g = static_cast<double>(i) / fade_in;
    const double left = static_cast<double>(frames - i);
    // Raised cosine over the last 7 s: the gain is 1 with 7 s left, 0.5 with 3.5 s left and nearly
    // 0 at the last frame.
    if (left < fade_out) g *= 0.5 - 0.5 * std::cos(std::numbers::pi * left / fade_out);
    // prev_l must hold the unfiltered input of the previous frame, so it is updated only after
    // this line. The fade is applied to the output alone and does not disturb the filter state.
    hp_l = static_cast<double>(mix.dry.l[i]) - prev_l + R * hp_l;
    prev_l = static_cast<double>(mix.dry.l[i]);
    hp_r = static_cast<double>(mix.dry.r[i]) - prev_r + R * hp_r;
    prev_r = static_cast<double>(mix.dry.r[i]);
    out[2 * i] = static_cast<float>(hp_l * g);
    out[2 * i + 1] = static_cast<float>(hp_r * g);
    // One peak for both channels, taken after the fades, keeps the stereo balance when the mix is
    // scaled.
    peak = std::max({peak, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
  }
  // Soft saturation takes the edge off the drum peaks so the whole mix can
  // sit louder, then the result is scaled to the target peak.
  if (peak > 0.0f) {
    constexpr float DRIVE = 2.2f;
    float shaped = 0.0f;
    for (float& v : out) {
      // The loudest sample becomes tanh(2.2), about 0.976, while one at half the peak becomes
      // about 0.80, so quieter parts move up towards the peaks. A silent mix never gets here,
      // which keeps both divisions away from zero.
      v = std::tanh(v / peak * DRIVE);
      shaped = std::max(shaped, std::fabs(v));
    }
    const float scale = FORGE_MUSIC_PEAK / shaped;
    for (float& v : out) v *= scale;
  }
  return out;
}

void ForgeWriteOgg(const std::vector<float>& stereo, const fs::path& file) {
  SF_INFO info{};
  info.samplerate = FORGE_SAMPLE_RATE;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
  // Without a handle, sf_strerror(nullptr) reports why the last open failed.
  if (!sf) throw std::runtime_error("cannot create " + file.string() + ": " + sf_strerror(nullptr));
  const auto frames = static_cast<sf_count_t>(stereo.size() / 2);
  // One long write crashes inside libvorbis: write in blocks.
  constexpr sf_count_t BLOCK = 4096;
  bool ok = true;
  for (sf_count_t at = 0; at < frames && ok; at += BLOCK) {
    const sf_count_t n = std::min(BLOCK, frames - at);
    // The offset counts frames, hence the factor 2 for interleaved samples. A short write ends the
    // loop, but the file is still closed before the exception is thrown.
    ok = sf_writef_float(sf, stereo.data() + at * 2, n) == n;
  }
  const int closed = sf_close(sf);
  if (!ok || closed != 0) throw std::runtime_error("cannot write " + file.string());
  // Must come after sf_close, which writes the remaining pages; the rewrite needs the complete
  // file.
  fix_ogg_serial(file);
}
