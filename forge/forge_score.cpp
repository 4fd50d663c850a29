// The arrangement of the show's music, section by section. See forge_score.h.
//
// Key A minor, 125 beats per minute, four-bar chord loops. Sections:
//   1 title      pads, plucked arpeggio, an impact where the logo appears
//   2 particles  four-on-the-floor, off-beat hats, eighth-note bass
//   3 voxels     full groove with a lead melody
//   4 gears      syncopated kick, clap and metallic ticks, bass ostinato
//   5 squid      half-time, bells and long pads
//   6 dino       a snare-roll build that drops when the dino appears
//   7 worm       the fastest groove, rolling sixteenth bass
//   8 ending     impacts, the last chords and a long fade
#include "forge_score.h"

#include "timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// Roots are given in the bass octave; parts that play higher add multiples of 12. The intervals
// are in semitones, so a chord with root 45 and the minor flag yields 45, 48 and 52.
struct Chord {
  int root;  // MIDI note in the bass octave
  bool minor;
  int third() const { return root + (minor ? 3 : 4); }
  int fifth() const { return root + 7; }
};

// The flag alone decides the third. EM is marked major and gives 40, 44, 47, while AM and DM are
// the two minor chords.
constexpr Chord AM{45, true}, FM{41, false}, CM{48, false}, GM{43, false}, DM{38, true}, EM{40, false};

using Loop = std::array<Chord, 4>;
// The chord loop of each section, one chord per bar.
constexpr std::array<Loop, 8> SECTION_LOOP = {{
    {AM, FM, CM, GM},  // title
    {AM, AM, FM, GM},  // particles
    {AM, FM, CM, GM},  // voxels
    {AM, GM, FM, EM},  // gears
    {FM, CM, DM, AM},  // squid
    {AM, FM, CM, GM},  // dino (after the drop; the build holds E)
    {AM, CM, GM, FM},  // worm
    {FM, GM, AM, AM},  // ending
}};

// Lead phrase over four bars: (step in phrase, length in steps, MIDI note).
struct PhraseNote {
  // The step counts from the start of the phrase, not of the show, and the length is in grid steps
  // before the small gap that section_voxels cuts off.
  int step, length, note;
};
// The notes follow each other without rests and fill exactly 64 steps: the last one starts at 56
// and lasts 8. A longer phrase would run into its own repeat, since it restarts every 64 steps.
constexpr PhraseNote LEAD_PHRASE[] = {
    {0, 3, 76},  {3, 3, 74},  {6, 2, 72},  {8, 4, 69},  {12, 4, 72}, {16, 3, 74}, {19, 3, 72},
    {22, 2, 69}, {24, 8, 67}, {32, 3, 76}, {35, 3, 79}, {38, 2, 81}, {40, 4, 79}, {44, 4, 76},
    {48, 2, 74}, {50, 2, 76}, {52, 4, 72}, {56, 8, 69},
};

// The step at the drop of the dino section: the dino appears 11.5 s into
// its window; the drop takes the next step of the grid.
constexpr int DINO_DROP_STEP = static_cast<int>((SHOW_WINDOW_START[5] + 11500 + FORGE_STEP_MS - 1) / FORGE_STEP_MS);

// The pyramid lands 4 s into the last window.
constexpr double LANDING_SECONDS = (SHOW_WINDOW_START[7] + 4000) / 1000.0;

// Collects the notes and flashes of all sections. Sections may add them in any order of time;
// finish() puts both lists in order and must run once, after the last section.
class Arranger {
 public:
  ForgeScore score;

  // Times are multiplied out from the absolute step rather than summed, so rounding errors do not
  // build up over the show. At 125 beats per minute and four steps to a beat, step 32 falls at
  // 3.84 s.
  static double at(int step) { return step * FORGE_STEP_MS / 1000.0; }
  static double steps(double n) { return n * FORGE_STEP_MS / 1000.0; }

  // Start and length are in seconds. Callers working on the grid convert with at() and steps(),
  // while others pass exact window times.
  void note(double start, double length, ForgeInstrument instrument, float pitch, float velocity, float pan = 0.0f) {
    score.notes.push_back({start, length, instrument, pitch, velocity, pan});
  }
  // For one-shot sounds: length and pitch are passed as zero.
  void hit(int step, ForgeInstrument instrument, float velocity, float pan = 0.0f) {
    note(at(step), 0.0, instrument, 0.0f, velocity, pan);
  }
  // Keeps one level per step, the strongest asked for. A kick asking for 45 and a snare asking for
  // 25 on the same step leave 45, whichever comes first. A missing step starts at 0 through
  // operator[].
  void flash(int step, int level) {
    int& l = flashes_[step];
    l = std::max(l, level);
  }
  // The map yields flashes already ordered by step. Notes need sorting because each section writes
  // its parts one after another; the stable sort keeps notes with equal starts in the order they
  // were added. A second call would append the flashes again.
  void finish() {
    for (const auto& [step, level] : flashes_) score.flashes.push_back({step, level});
    std::stable_sort(score.notes.begin(), score.notes.end(),
                     [](const ForgeNote& a, const ForgeNote& b) { return a.start < b.start; });
  }

 private:
  std::map<int, int> flashes_;
};

// Rounds up, so no grid note sounds before its window opens. With steps of 120 ms, a window at
// 10000 ms would begin at step 84, which is 10.08 s.
int first_step(int section) {  // 1..8
  return static_cast<int>(std::ceil(SHOW_WINDOW_START[section - 1] / FORGE_STEP_MS));
}
// The end is exclusive and equals the next section's first step, so neighbouring sections neither
// overlap nor leave a gap on the grid. The last section has no successor and ends at the step
// nearest the show's end.
int end_step(int section) {
  if (section == 8) return static_cast<int>(std::lround(SHOW_LENGTH_MS / FORGE_STEP_MS));
  return first_step(section + 1);
}
// The exact window start, not rounded to the grid, so it can lie slightly before
// at(first_step(section)).
double section_seconds(int section) { return SHOW_WINDOW_START[section - 1] / 1000.0; }

// The bar is counted from the start of the show, not of the section. A section that begins in bar
// 5, counting from 0, therefore opens on the second chord of its loop, and every part asking for
// the same step agrees on the harmony.
Chord chord_at(int section, int step) {
  return SECTION_LOOP[section - 1][static_cast<size_t>((step / FORGE_STEPS_PER_BAR) % 4)];
}

// Pads: one chord per bar, the first one starting exactly at the section's
// start time so that the harmony changes with the picture.
void pads(Arranger& a, int section, float velocity, int octave_shift = 0) {
  const int s0 = first_step(section), s1 = end_step(section);
  double start = section_seconds(section);
  for (int step = s0; step < s1;) {
    // Runs to the next bar line or the section's end. A section starting mid-bar gets a short
    // first chord, and later chords then change on bar lines.
    const int bar_end = std::min(s1, (step / FORGE_STEPS_PER_BAR + 1) * FORGE_STEPS_PER_BAR);
    const double end = Arranger::at(bar_end);
    const Chord c = chord_at(section, step);
    const int base = 12 + octave_shift;
    const float notes[] = {static_cast<float>(c.root + base), static_cast<float>(c.third() + base),
                           static_cast<float>(c.fifth() + base), static_cast<float>(c.root + base + 12)};
    // Spreads the four voices from left to right: -0.5, -0.17, 0.16, 0.49.
    float pan = -0.5f;
    for (float n : notes) {
      a.note(start, end - start, ForgeInstrument::Pad, n, velocity, pan);
      pan += 0.33f;
    }
    start = end;
    step = bar_end;
  }
}

// PATTERN indexes the five chord tones, low to high, by the position in the bar. In the title,
// step 20 takes the F chord and PATTERN[4] = 4, giving 45 + 36 = 81. With every = 2 the parity of
// the step never changes, so the notes stay on one side and use half of the pattern.
void arpeggio(Arranger& a, int section, int from, int to, float velocity, int every = 1) {
  static constexpr int PATTERN[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 2, 4, 2, 3, 1, 2, 4};
  for (int step = from; step < to; step += every) {
    const Chord c = chord_at(section, step);
    const int tones[5] = {c.root + 24, c.third() + 24, c.fifth() + 24, c.root + 36, c.third() + 36};
    const int tone = tones[PATTERN[step % 16]];
    const float accent = step % 4 == 0 ? 1.0f : 0.75f;
    a.note(Arranger::at(step), Arranger::steps(0.8), ForgeInstrument::Pluck, static_cast<float>(tone),
           velocity * accent, (step % 2) ? 0.35f : -0.35f);
  }
}

// Plays on even steps, lifting the last eighth of each half bar (steps 6 and 14) by an octave. The
// length of 1.6 steps leaves a short gap before the next note two steps later.
void bass_eighths(Arranger& a, int section, int from, int to, float velocity) {
  for (int step = from; step < to; ++step) {
    if (step % 2) continue;
    const Chord c = chord_at(section, step);
    const int pitch = c.root + ((step % 8) == 6 ? 12 : 0);
    a.note(Arranger::at(step), Arranger::steps(1.6), ForgeInstrument::Bass, static_cast<float>(pitch),
           velocity * (step % 4 == 0 ? 1.0f : 0.8f));
  }
}

// Beats are tested against the absolute grid, so from need not be a multiple of 4; the first kick
// then falls on the next beat.
void four_on_floor(Arranger& a, int from, int to, int level, int downbeat_level) {
  for (int step = from; step < to; ++step) {
    if (step % 4) continue;
    a.hit(step, ForgeInstrument::Kick, 0.95f);
    a.flash(step, step % FORGE_STEPS_PER_BAR == 0 ? downbeat_level : level);
  }
}

// Uses fixed steps, as the show's grid starts here: two bars of pads alone, the impact at step 32,
// then a bell on each bar line from step 48.
void section_title(Arranger& a) {
  const int s1 = end_step(1);
  pads(a, 1, 0.55f);
  arpeggio(a, 1, 32, s1, 0.32f);
  a.hit(32, ForgeInstrument::Boom, 1.0f);
  a.hit(32, ForgeInstrument::Crash, 0.6f);
  a.flash(32, 140);
  for (int step = 48; step < s1; step += FORGE_STEPS_PER_BAR) {
    const Chord c = chord_at(1, step);
    a.note(Arranger::at(step), 1.0, ForgeInstrument::Bell, static_cast<float>(c.root + 36), 0.55f, 0.2f);
    a.flash(step, 30);
  }
  const double riser_start = Arranger::at(76);
  // The length is measured to the exact start of section 2, so the riser ends with the picture
  // change rather than on a grid step.
  a.note(riser_start, section_seconds(2) - riser_start, ForgeInstrument::Riser, 0.0f, 0.6f);
}

void section_particles(Arranger& a) {
  const int s0 = first_step(2), s1 = end_step(2);
  pads(a, 2, 0.4f);
  arpeggio(a, 2, s0, s1, 0.28f);
  bass_eighths(a, 2, s0, s1, 0.75f);
  a.hit(s0, ForgeInstrument::Crash, 0.8f);
  four_on_floor(a, s0, s1, 45, 80);
  for (int step = s0; step < s1; ++step)
    if (step % 4 == 2) a.hit(step, ForgeInstrument::HatClosed, 0.4f, 0.3f);
  // Claps wait 64 steps, four bars, before joining on the last beat of each bar.
  for (int step = s0 + 64; step < s1; ++step)
    if (step % FORGE_STEPS_PER_BAR == 12) a.hit(step, ForgeInstrument::Clap, 0.55f);
}

void section_voxels(Arranger& a) {
  const int s0 = first_step(3), s1 = end_step(3);
  pads(a, 3, 0.45f);
  a.hit(s0, ForgeInstrument::Crash, 0.9f);
  a.hit(s0, ForgeInstrument::Boom, 0.7f);
  four_on_floor(a, s0, s1, 45, 80);
  // Indexed by the position in the bar. Steps 6 and 13, both set here, jump an octave in the loop
  // below.
  static constexpr bool BASS16[16] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
  for (int step = s0; step < s1; ++step) {
    const int s = step % FORGE_STEPS_PER_BAR;
    if (s == 4 || s == 12) {
      a.hit(step, ForgeInstrument::Snare, 0.8f);
      a.flash(step, 25);
    }
    a.hit(step, ForgeInstrument::HatClosed, step % 2 ? 0.32f : 0.18f, step % 4 < 2 ? -0.3f : 0.3f);
    if (s == 14) a.hit(step, ForgeInstrument::HatOpen, 0.3f, 0.3f);
    if (BASS16[s]) {
      const Chord c = chord_at(3, step);
      const int pitch = c.root + (s == 6 || s == 13 ? 12 : 0);
      a.note(Arranger::at(step), Arranger::steps(0.8), ForgeInstrument::Bass, static_cast<float>(pitch), 0.7f);
    }
  }
  // The lead enters after two bars and runs its four-bar phrase.
  const int lead0 = (s0 / 64 + 1) * 64;
  for (int phrase = lead0; phrase < s1; phrase += 64)
    for (const PhraseNote& n : LEAD_PHRASE)
      if (phrase + n.step < s1)
        a.note(Arranger::at(phrase + n.step), Arranger::steps(n.length - 0.5), ForgeInstrument::Lead,
               static_cast<float>(n.note), 0.45f, 0.1f);
}

void section_gears(Arranger& a) {
  const int s0 = first_step(4), s1 = end_step(4);
  // The shift of -12 cancels the usual octave lift, putting the pads in the same register as the
  // bass roots.
  pads(a, 4, 0.3f, -12);
  a.hit(s0, ForgeInstrument::Crash, 0.8f);
  // Semitones above the chord root, one for each step of the bar. Over A (45), steps 13 to 15 play
  // 57, 55, 57.
  static constexpr int OSTINATO[16] = {0, 0, 12, 0, 7, 0, 12, 0, 0, 0, 12, 7, 0, 12, 10, 12};
  for (int step = s0; step < s1; ++step) {
    const int s = step % FORGE_STEPS_PER_BAR;
    if (s == 0 || s == 6 || s == 10) {
      a.hit(step, ForgeInstrument::Kick, 0.95f);
      a.flash(step, s == 0 ? 80 : 50);
    }
    if (s == 4 || s == 12) {
      a.hit(step, ForgeInstrument::Clap, 0.95f);
      a.flash(step, 25);
    }
    if (step % 2 == 0) a.hit(step, ForgeInstrument::Tick, s % 4 == 0 ? 0.5f : 0.35f, (step / 2) % 2 ? 0.6f : -0.6f);
    const Chord c = chord_at(4, step);
    a.note(Arranger::at(step), Arranger::steps(0.7), ForgeInstrument::Bass, static_cast<float>(c.root + OSTINATO[s]),
           s % 4 == 0 ? 0.75f : 0.6f);
  }
}

void section_squid(Arranger& a) {
  const int s0 = first_step(5), s1 = end_step(5);
  pads(a, 5, 0.55f);
  a.hit(s0, ForgeInstrument::Crash, 0.6f);
  for (int step = s0; step < s1; ++step) {
    const int s = step % FORGE_STEPS_PER_BAR;
    const Chord c = chord_at(5, step);
    if (s == 0) {
      a.hit(step, ForgeInstrument::Kick, 0.8f);
      a.flash(step, 45);
      a.note(Arranger::at(step), Arranger::steps(7), ForgeInstrument::Bass, static_cast<float>(c.root), 0.6f);
    }
    if (s == 10) a.hit(step, ForgeInstrument::Kick, 0.55f);
    if (s == 8) {
      a.hit(step, ForgeInstrument::Snare, 0.85f);
      a.flash(step, 22);
      // The fifth is taken an octave down, below the root: for F (41) it is 48 - 12 = 36. Seven
      // steps leave one step of rest before the next bass note.
      a.note(Arranger::at(step), Arranger::steps(7), ForgeInstrument::Bass, static_cast<float>(c.fifth() - 12), 0.5f);
    }
    if (step % 2 == 0) a.hit(step, ForgeInstrument::HatClosed, 0.16f, 0.4f);
    if (step % 4 == 0) {
      const int tones[4] = {c.root + 36, c.fifth() + 24, c.third() + 36, c.fifth() + 36};
      // One bell per beat, so (step / 4) % 4 is the beat in the bar. At 0.5 s each rings slightly
      // past the 0.48 s beat into the next.
      a.note(Arranger::at(step), 0.5, ForgeInstrument::Bell, static_cast<float>(tones[(step / 4) % 4]), 0.3f,
             (step / 4) % 2 ? 0.5f : -0.5f);
    }
  }
}

void section_dino(Arranger& a) {
  const int s0 = first_step(6), s1 = end_step(6);
  const double t0 = section_seconds(6);
  // Everything held in the build ends at this time, so changing DINO_DROP_STEP moves the build's
  // end, the riser and the drop together.
  const double drop = Arranger::at(DINO_DROP_STEP);
  // The build: E major held under a snare roll that doubles its pace twice.
  const float build[] = {52.0f, 56.0f, 59.0f, 64.0f};
  float pan = -0.4f;
  for (float n : build) {
    a.note(t0, drop - t0, ForgeInstrument::Pad, n, 0.5f, pan);
    pan += 0.27f;
  }
  a.note(t0, drop - t0, ForgeInstrument::Bass, 40.0f, 0.35f);
  a.hit(s0, ForgeInstrument::Crash, 0.5f);
  const int span = DINO_DROP_STEP - s0;
  for (int step = s0; step < DINO_DROP_STEP; ++step) {
    const int k = step - s0;
    // Hits fall every 4 steps in the first half, every 2 up to three quarters, then on each step.
    // For a span of 96 the changes come at k = 48 and k = 72.
    const int every = k < span / 2 ? 4 : (k < span * 3 / 4 ? 2 : 1);
    // Tested on the absolute step, not on k, so the sparse hits stay on the beat even if the
    // section starts off it.
    if (step % every) continue;
    // Goes from 0 to just under 1. Halfway, at k = 48 of 96, the snare has velocity 0.725 and the
    // flash level is 23.
    const float grow = static_cast<float>(k) / static_cast<float>(span);
    a.hit(step, ForgeInstrument::Snare, 0.5f + 0.45f * grow, 0.0f);
    a.flash(step, static_cast<int>(8 + 30 * grow));
  }
  const double riser = Arranger::at(DINO_DROP_STEP - 32);
  a.note(riser, drop - riser, ForgeInstrument::Riser, 0.0f, 0.7f);
  // The drop.
  a.hit(DINO_DROP_STEP, ForgeInstrument::Boom, 1.0f);
  a.hit(DINO_DROP_STEP, ForgeInstrument::Crash, 1.0f);
  a.hit(DINO_DROP_STEP, ForgeInstrument::Kick, 1.0f);
  // The loop below also flashes this step when it falls on a beat, with 85 at most;
  // Arranger::flash keeps the stronger 170.
  a.flash(DINO_DROP_STEP, 170);
  for (int step = DINO_DROP_STEP; step < s1; ++step) {
    const int s = step % FORGE_STEPS_PER_BAR;
    if (s % 4 == 0) {
      a.hit(step, ForgeInstrument::Kick, 1.0f);
      a.flash(step, s == 0 ? 85 : 50);
    }
    if (s == 4 || s == 12) {
      a.hit(step, ForgeInstrument::Snare, 0.85f);
      a.flash(step, 25);
    }
    if (step % 2 == 1) a.hit(step, ForgeInstrument::HatClosed, 0.35f, -0.3f);
  }
  bass_eighths(a, 6, DINO_DROP_STEP, s1, 0.9f);
  // Pads of the drop.
  double start = drop;
  for (int step = DINO_DROP_STEP; step < s1;) {
    const int bar_end = std::min(s1, (step / FORGE_STEPS_PER_BAR + 1) * FORGE_STEPS_PER_BAR);
    const Chord c = chord_at(6, step);
    const double end = Arranger::at(bar_end);
    for (int n : {c.root + 12, c.third() + 12, c.fifth() + 12, c.root + 24})
      a.note(start, end - start, ForgeInstrument::Pad, static_cast<float>(n), 0.4f, (n % 2) ? 0.4f : -0.4f);
    start = end;
    step = bar_end;
  }
  // Enters 32 steps, two bars, after the drop and plays every second step.
  arpeggio(a, 6, DINO_DROP_STEP + 32, s1, 0.25f, 2);
}

void section_worm(Arranger& a) {
  const int s0 = first_step(7), s1 = end_step(7);
  pads(a, 7, 0.35f);
  a.hit(s0, ForgeInstrument::Crash, 0.9f);
  a.hit(s0, ForgeInstrument::Boom, 0.6f);
  four_on_floor(a, s0, s1, 50, 85);
  for (int step = s0; step < s1; ++step) {
    const int s = step % FORGE_STEPS_PER_BAR;
    if (s == 4 || s == 12) {
      a.hit(step, ForgeInstrument::Snare, 0.85f);
      a.hit(step, ForgeInstrument::Clap, 0.4f);
      a.flash(step, 30);
    }
    a.hit(step, ForgeInstrument::HatClosed, step % 2 ? 0.3f : 0.2f, step % 2 ? 0.35f : -0.35f);
    const Chord c = chord_at(7, step);
    // Root, octave, fifth, octave within each beat: over A that is 45, 57, 52, 57.
    static constexpr int ROLL[4] = {0, 12, 7, 12};
    a.note(Arranger::at(step), Arranger::steps(0.7), ForgeInstrument::Bass, static_cast<float>(c.root + ROLL[s % 4]),
           s % 4 == 0 ? 0.8f : 0.6f);
  }
  arpeggio(a, 7, s0, s1, 0.3f);
}

void section_ending(Arranger& a) {
  const int s0 = first_step(8), s1 = end_step(8);
  const double t0 = section_seconds(8);
  a.hit(s0, ForgeInstrument::Boom, 1.0f);
  a.hit(s0, ForgeInstrument::Crash, 0.9f);
  a.flash(s0, 190);
  // The pyramid's landing.
  a.note(LANDING_SECONDS, 0.0, ForgeInstrument::Boom, 0.0f, 0.9f);
  a.note(LANDING_SECONDS, 0.0, ForgeInstrument::Crash, 0.0f, 0.6f);
  a.note(LANDING_SECONDS, 2.5, ForgeInstrument::Bell, 81.0f, 0.4f, -0.2f);
  a.note(LANDING_SECONDS, 2.5, ForgeInstrument::Bell, 88.0f, 0.3f, 0.2f);
  // Slow chords, the last one (A minor) held to the end.
  const double bar = Arranger::steps(FORGE_STEPS_PER_BAR);
  // These chords are timed from the window's start and last a bar and a half each, so they do not
  // use SECTION_LOOP or follow the bar lines.
  const Chord chords[] = {FM, GM, CM, GM, FM, GM, AM};
  double start = t0;
  for (size_t i = 0; i < std::size(chords); ++i) {
    const bool last = i + 1 == std::size(chords);
    // Six chords of 2.88 s put the last one 17.28 s into the section. It takes the time that
    // remains, stopping 0.5 s before the show ends, so the window must be long enough to keep this
    // length positive.
    const double length = last ? FORGE_SHOW_SECONDS - start - 0.5 : 1.5 * bar;
    const Chord c = chords[i];
    for (int n : {c.root + 12, c.third() + 12, c.fifth() + 12, c.root + 24, c.third() + 24})
      a.note(start, length, ForgeInstrument::Pad, static_cast<float>(n), 0.5f, (n % 2) ? 0.45f : -0.45f);
    a.note(start, length, ForgeInstrument::Bass, static_cast<float>(c.root), 0.4f);
    if (!last) start += 1.5 * bar;
  }
  // Starts two bars in and stops 40 steps before the end, leaving the held chord alone. A pluck
  // every 6 steps gives four to each slow chord except the last.
  for (int step = s0 + 32; step < s1 - 40; step += 6) {
    const Chord c = chord_at(8, step);
    a.note(Arranger::at(step), 0.4, ForgeInstrument::Pluck, static_cast<float>(c.fifth() + 24), 0.22f,
           (step / 6) % 2 ? 0.5f : -0.5f);
  }
}

}  // namespace

// Returns the last section whose window has started, which relies on the starts being in ascending
// order. A time exactly on a start belongs to the new section, times before the first give 1, and
// times past the end give 8.
int ForgeSectionAt(double ms) {
  int section = 1;
  for (size_t i = 0; i < SHOW_WINDOW_START.size(); ++i)
    if (ms >= SHOW_WINDOW_START[i]) section = static_cast<int>(i) + 1;
  return section;
}

ForgeScore ForgeBuildScore() {
  Arranger a;
  section_title(a);
  section_particles(a);
  section_voxels(a);
  section_gears(a);
  section_squid(a);
  section_dino(a);
  section_worm(a);
  section_ending(a);
  a.finish();
  // The score is a member of a local object, so returning it without the move would copy its
  // vectors.
  return std::move(a.score);
}
