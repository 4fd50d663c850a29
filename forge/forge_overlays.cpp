// The thirteen overlays of the show, written in the ".ife" text format.
//
// Overlay screen: 1024 x 768, origin bottom left. Each overlay's time runs
// 0..1000 over its time window (the timeline divides the window's
// milliseconds accordingly), except "hitflash" (show time / 120, one unit per
// sixteenth note of the music) and "zentra05" (always drawn at 0).
//
// Conventions used here: "feher.tga" layers are plain colour rectangles
// (fades, letterbox bars, flashes); blend 0 opaque, 1 additive, 2 alpha.
#include "forge.h"
#include "ife.h"
#include "timeline.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float CX = 512.0f, CY = 384.0f, SW = 1024.0f, SH = 768.0f;

enum Interp : int { LINEAR = 0, EASE_OUT = 1, EASE_IN = 2 };
enum Blend : int { OPAQUE = 0, ADD = 1, ALPHA = 2 };

// A layer being built: the overlay module's own layer record and keys, with
// chainable key adders.
struct Layer : IfeLayerText {
  // Appends a key: position, size and angle as the previous key unless
  // given; colour as given.
  Layer& key(int frame, float x, float y, float w, float h, float grey, float alpha, int interp = LINEAR,
             float angle = 0.0f) {
    return keyc(frame, x, y, w, h, grey, grey, grey, alpha, interp, angle);
  }
  Layer& keyc(int frame, float x, float y, float w, float h, float r, float g, float b, float alpha,
              int interp = LINEAR, float angle = 0.0f) {
    keys.push_back({frame, x, y, static_cast<uint8_t>(interp), angle, w, h, r, g, b, alpha});
    return *this;
  }
};

Layer new_layer(const std::string& name, int blend, const std::string& what) {
  Layer l;
  l.layer.name.assign(name);
  l.layer.extra1.assign(what);
  l.layer.extra2.assign("qel-forge");
  l.layer.blend = static_cast<uint8_t>(blend);
  return l;
}

struct Overlay {
  std::string title;
  std::vector<Layer> layers;
  // A backdrop the same at every time, drawn right over the cleared
  // picture: the file marks it (IFE_STILL) and the show copies it after
  // its first frame.
  bool still = false;
  Layer& add(const std::string& name, int blend, const std::string& what) {
    return layers.emplace_back(new_layer(name, blend, what));
  }
};

void write_overlay(const Overlay& o, const fs::path& file) {
  IfeFileText text;
  text.layercount = static_cast<int32_t>(o.layers.size());
  text.info = o.still ? IFE_STILL : 0;
  for (const Layer& l : o.layers) {
    if (l.keys.empty()) throw std::runtime_error(file.string() + ": layer without keys");
    for (size_t i = 1; i < l.keys.size(); ++i)
      if (l.keys[i].frame < l.keys[i - 1].frame) throw std::runtime_error(file.string() + ": keys out of order");
    text.layers.push_back(l);
    text.layers.back().layer.keycount = static_cast<int32_t>(l.keys.size());
  }
  const std::string bytes = IfeFormat(text, o.title + "\nwritten by qel-forge; regenerate instead of editing");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + file.string());
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The player draws every layer every frame, also while it cannot be seen:
// a full-screen rectangle at alpha 0, or an additive one in black, still
// costs a software renderer a full-screen pass. Over each run of keys in
// which the layer is invisible (and before its first key and after its last
// when those are invisible), its size drops to zero: copies of the run's keys
// with size 0, between copies of the run's first and last keys as they were
// (two keys on one frame make a jump), so nothing is rasterised there and
// every frame looks exactly the same.
bool invisible(const Layer& l, const ife_keys& k) {
  if (l.layer.blend == ALPHA) return k.alpha == 0.0f;
  if (l.layer.blend == ADD) return k.red == 0.0f && k.green == 0.0f && k.blue == 0.0f;
  return false;
}

void hide_while_invisible(Layer& l) {
  const std::vector<ife_keys>& in = l.keys;
  std::vector<ife_keys> out;
  for (size_t i = 0; i < in.size();) {
    size_t j = i;
    while (invisible(l, in[i]) && j + 1 < in.size() && invisible(l, in[j + 1])) ++j;
    const bool first = i == 0, last = j + 1 == in.size();
    if (!invisible(l, in[i]) || (!first && !last && in[j].frame == in[i].frame)) {
      out.push_back(in[i++]);
      continue;
    }
    if (!first) out.push_back(in[i]);
    for (size_t k = i; k <= j; ++k) {
      ife_keys hidden = in[k];
      hidden.width = hidden.height = 0.0f;
      out.push_back(hidden);
    }
    if (!last) out.push_back(in[j]);
    i = j + 1;
  }
  l.keys = std::move(out);
}

// The layer `whole` drawn as the pieces of its cut texture (see
// ForgeCutSprite): one layer per piece, with the same blending and colours
// and each key's rectangle narrowed to the piece's part of it. Every value
// of a piece key is a fixed linear function of the whole key's values, so
// the interpolation between keys gives the same rectangles at every time.
// The layer must not turn.
void add_cut(Overlay& o, const Layer& whole, const ForgeCutSprite& sprite) {
  if (std::string(whole.layer.name.view()) != sprite.texture)
    throw std::runtime_error("cut layer of " + std::string(whole.layer.name.view()) + " with pieces of " +
                             sprite.texture);
  const float tw = static_cast<float>(sprite.w), th = static_cast<float>(sprite.h);
  for (const ForgePiece& p : sprite.pieces) {
    Layer& l = o.add(p.file, whole.layer.blend, std::string(whole.layer.extra1.view()) + " (piece)");
    const float cx = (static_cast<float>(p.x) + static_cast<float>(p.w) / 2.0f) / tw - 0.5f;
    const float cy = 0.5f - (static_cast<float>(p.y) + static_cast<float>(p.h) / 2.0f) / th;
    for (ife_keys k : whole.keys) {
      if (k.angle != 0.0f) throw std::runtime_error("a cut layer turns: " + std::string(whole.layer.extra1.view()));
      k.x += cx * k.width;
      k.y += cy * k.height;
      k.width *= static_cast<float>(p.w) / tw;
      k.height *= static_cast<float>(p.h) / th;
      l.keys.push_back(k);
    }
  }
}

// --- building blocks -----------------------------------------------------------

// Black bars above and below the picture.
void letterbox(Overlay& o) {
  o.add("feher.tga", OPAQUE, "letterbox top").keyc(0, CX, SH - 36, SW, 72, 0, 0, 0, 255);
  o.add("feher.tga", OPAQUE, "letterbox bottom").keyc(0, CX, 36, SW, 72, 0, 0, 0, 255);
}

void vignette(Overlay& o, float alpha) {
  o.add("vignette.tga", ALPHA, "vignette").key(0, CX, CY, SW, SH, 255, alpha);
}

// The vignette of a letterboxed overlay (letterbox() follows): only its
// pieces that can show between the bars.
void vignette_between_bars(Overlay& o, float alpha) {
  add_cut(o, new_layer("vignette.tga", ALPHA, "vignette").key(0, CX, CY, SW, SH, 255, alpha),
          ForgeVignetteBetweenBars());
}

// Black over everything at the window's ends: fades in over [0, in] and out
// over [out, 1000].
void black_fade(Overlay& o, int in, int out) {
  o.add("feher.tga", ALPHA, "fade")
      .keyc(0, CX, CY, SW, SH, 0, 0, 0, 255, EASE_OUT)
      .keyc(in, CX, CY, SW, SH, 0, 0, 0, 0)
      .keyc(out, CX, CY, SW, SH, 0, 0, 0, 0, EASE_IN)
      .keyc(1000, CX, CY, SW, SH, 0, 0, 0, 255);
}

// A caption that slides in from the left at the bottom, holds and fades.
void caption(Overlay& o, const std::string& texture, int from, int to, float y = 120.0f) {
  const float w = 400.0f, h = 100.0f, x = 250.0f;
  o.add(texture, ALPHA, "caption")
      .key(from, x - 60, y, w, h, 255, 0, EASE_OUT)
      .key(from + 40, x, y, w, h, 255, 255)
      .key(to - 40, x + 20, y, w, h, 255, 255)
      .key(to, x + 30, y, w, h, 255, 0);
  o.add("feher.tga", ALPHA, "caption rule")
      .keyc(from, x - 150, y - 42, 0, 3, 255, 255, 255, 0, EASE_OUT)
      .keyc(from + 60, x, y - 42, 300, 3, 255, 255, 255, 200)
      .keyc(to - 40, x + 20, y - 42, 300, 3, 255, 255, 255, 200)
      .keyc(to, x + 30, y - 42, 300, 3, 255, 255, 255, 0);
}

// --- the overlays ----------------------------------------------------------------

Overlay zentra01() {  // window 1: the title, 12.9 s; the logo lands with the music's first impact
  Overlay o{"title sequence", {}};
  const int hit = 298;  // 3.84 s: the impact in the music
  o.add("bg_title.jpg", OPAQUE, "nebula")
      .key(0, CX, CY, 1100, 825, 0, 255)
      .key(260, CX, CY, 1160, 870, 150, 255)
      .key(hit, CX, CY, 1170, 877, 255, 255)
      .key(1000, CX, CY + 20, 1400, 1050, 200, 255);
  o.add("flare.tga", ADD, "charge")
      .key(0, CX, CY, 0, 0, 0, 255, EASE_IN)
      .key(hit, CX, CY, 260, 260, 255, 255, EASE_OUT)
      .key(hit + 40, CX, CY, 1500, 1500, 255, 255, EASE_OUT)
      .key(hit + 200, CX, CY, 900, 900, 110, 255)
      .key(1000, CX, CY, 1000, 1000, 90, 255);
  o.add("streak.tga", ADD, "streak")
      .key(0, CX, CY, 0, 0, 0, 255)
      .key(hit - 1, CX, CY, 0, 0, 0, 255)
      .key(hit, CX, CY, 2200, 90, 255, 255, EASE_OUT)
      .key(hit + 150, CX, CY, 1500, 24, 120, 255)
      .key(1000, CX, CY, 1100, 12, 60, 255);
  o.add("ring.tga", ADD, "shock ring")
      .key(0, CX, CY, 0, 0, 0, 255)
      .key(hit, CX, CY, 120, 120, 255, 255, EASE_OUT)
      .key(hit + 130, CX, CY, 1600, 1600, 0, 255);
  o.add("ring.tga", ADD, "orbit ring")
      .key(0, CX, CY, 700, 700, 0, 255, LINEAR, 0)
      .key(hit, CX, CY, 700, 700, 0, 255, LINEAR, 30)
      .key(hit + 100, CX, CY, 560, 560, 70, 255, LINEAR, 60)
      .key(1000, CX, CY, 640, 640, 50, 255, LINEAR, 200);
  vignette(o, 230);
  o.add("txt_qel.tga", ALPHA, "logo")
      .key(0, CX, CY + 20, 3200, 800, 255, 0)
      .key(hit - 48, CX, CY + 20, 3200, 800, 255, 0, EASE_IN)
      .key(hit, CX, CY + 20, 1024, 256, 255, 255)
      .key(880, CX, CY + 30, 1120, 280, 255, 255, EASE_IN)
      .key(1000, CX, CY + 30, 1800, 450, 255, 0);
  o.add("txt_sub.tga", ALPHA, "subtitle")
      .key(0, CX, 262, 900, 112, 255, 0)
      .key(420, CX, 262, 900, 112, 255, 0, EASE_OUT)
      .key(470, CX, 262, 920, 115, 255, 255)
      .key(820, CX, 262, 940, 117, 255, 255)
      .key(870, CX, 262, 945, 118, 255, 0);
  o.add("txt_code.tga", ALPHA, "made by code")
      .key(0, CX, 185, 800, 100, 255, 0)
      .key(560, CX, 185, 800, 100, 255, 0, EASE_OUT)
      .key(610, CX, 185, 810, 101, 255, 210)
      .key(840, CX, 185, 830, 104, 255, 210)
      .key(890, CX, 185, 840, 105, 255, 0);
  o.add("feher.tga", ADD, "white-out")
      .key(0, CX, CY, SW, SH, 0, 255)
      .key(930, CX, CY, SW, SH, 0, 255, EASE_IN)
      .key(1000, CX, CY, SW, SH, 220, 255);
  o.add("feher.tga", ALPHA, "fade in")
      .keyc(0, CX, CY, SW, SH, 0, 0, 0, 255, EASE_OUT)
      .keyc(60, CX, CY, SW, SH, 0, 0, 0, 0);
  return o;
}

Overlay zentra03() {  // window 2, behind the particles
  Overlay o{"particles: backdrop", {}};
  o.add("bg_space.jpg", OPAQUE, "turning space")
      .key(0, CX, CY, 1500, 1500, 200, 255, LINEAR, 0)
      .key(1000, CX, CY, 1700, 1700, 255, 255, LINEAR, 45);
  // Faint enough to be drawn as the pieces of the flare that add something.
  add_cut(o,
          new_layer("flare.tga", ADD, "core glow")
              .key(0, CX, CY, 700, 700, 40, 255)
              .key(500, CX, CY, 900, 900, FORGE_FAINT_FLARE, 255)
              .key(1000, CX, CY, 700, 700, 40, 255),
          ForgeFaintFlare());
  return o;
}

Overlay zentra02() {  // window 2, in front of the particles
  Overlay o{"particles: frame and caption", {}};
  vignette_between_bars(o, 200);
  letterbox(o);
  caption(o, "txt_particles.tga", 50, 330);
  black_fade(o, 30, 970);
  return o;
}

Overlay zentra05() {  // window 3, behind the voxel field; drawn at time 0 only
  Overlay o{"voxels: backdrop", {}};
  // The horizon glow is in the sky's texture, which holds only the rows
  // between the letterbox bars (see forge.h).
  const float rows = FORGE_VOXEL_SKY_ROWS - 2 * FORGE_VOXEL_SKY_FIRST_ROW;
  o.add("bg_voxel.jpg", OPAQUE, "night and horizon glow").key(0, CX, CY, SW, SH * rows / FORGE_VOXEL_SKY_ROWS, 255, 255);
  o.still = true;  // first after the clear in window 3
  return o;
}

Overlay zentra04() {  // window 3, in front of the voxel field
  Overlay o{"voxels: frame and caption", {}};
  vignette_between_bars(o, 170);
  letterbox(o);
  caption(o, "txt_voxels.tga", 40, 300);
  return o;
}

Overlay xfade() {  // fade through black at both ends of a window
  Overlay o{"fade through black", {}};
  o.add("feher.tga", ALPHA, "black")
      .keyc(0, CX, CY, SW, SH, 0, 0, 0, 255, EASE_OUT)
      .keyc(40, CX, CY, SW, SH, 0, 0, 0, 0)
      .keyc(960, CX, CY, SW, SH, 0, 0, 0, 0, EASE_IN)
      .keyc(1000, CX, CY, SW, SH, 0, 0, 0, 255);
  return o;
}

Overlay zentra06() {  // window 4, in front of the gears
  Overlay o{"gears: frame and caption", {}};
  vignette_between_bars(o, 190);
  letterbox(o);
  caption(o, "txt_gears.tga", 40, 290);
  black_fade(o, 30, 975);
  return o;
}

Overlay zentra07() {  // window 5, behind the squid
  Overlay o{"squid: deep water", {}};
  o.add("bg_deep.jpg", OPAQUE, "water")
      .key(0, CX, CY + 20, 1100, 830, 255, 255)
      .key(500, CX, CY - 20, 1140, 860, 255, 255)
      .key(1000, CX, CY + 20, 1100, 830, 255, 255);
  for (int k = 0; k < 3; ++k) {
    const float x = 260.0f + 250.0f * static_cast<float>(k);
    const float sway = 12.0f + 6.0f * static_cast<float>(k);
    o.add("ray.tga", ADD, "light ray")
        .key(0, x, 560, 180, 700, 80, 255, LINEAR, -sway)
        .key(500, x + 40, 560, 220, 720, 120, 255, LINEAR, sway)
        .key(1000, x, 560, 180, 700, 80, 255, LINEAR, -sway);
  }
  caption(o, "txt_deep.tga", 60, 330, 130.0f);
  // The letterbox bars go over the squid: see window5_letterbox.
  return o;
}

Overlay zentra08() {  // window 6: interlude text, then the dusk behind the dino
  Overlay o{"dino: interlude and dusk", {}};
  o.add("bg_ember.jpg", OPAQUE, "ember ground")
      .key(0, CX, CY, 1100, 825, 0, 255)
      .key(40, CX, CY, 1110, 832, 255, 255)
      .key(440, CX, CY, 1250, 937, 255, 255)
      .key(490, CX, CY, 1260, 945, 0, 255)
      .key(1000, CX, CY, 1260, 945, 0, 255);
  o.add("txt_ago.tga", ALPHA, "years ago")
      .key(0, CX, 430, 900, 112, 255, 0)
      .key(40, CX, 430, 900, 112, 255, 0, EASE_OUT)
      .key(90, CX, 430, 920, 115, 255, 255)
      .key(210, CX, 430, 960, 120, 255, 255)
      .key(250, CX, 430, 980, 122, 255, 0);
  o.add("txt_giants.tga", ALPHA, "giants")
      .key(0, CX, 340, 900, 112, 255, 0)
      .key(250, CX, 340, 900, 112, 255, 0, EASE_OUT)
      .key(300, CX, 340, 920, 115, 255, 255)
      .key(420, CX, 340, 960, 120, 255, 255)
      .key(470, CX, 340, 980, 122, 255, 0);
  o.add("streak.tga", ADD, "underline")
      .key(0, CX, 384, 0, 30, 0, 255)
      .key(60, CX, 384, 0, 30, 0, 255, EASE_OUT)
      .key(140, CX, 384, 1400, 30, 200, 255)
      .key(440, CX, 384, 1600, 20, 120, 255)
      .key(490, CX, 384, 1800, 10, 0, 255);
  o.add("bg_dusk.jpg", ALPHA, "dusk")
      .key(0, CX, CY, SW, SH, 255, 0)
      .key(499, CX, CY, SW, SH, 255, 0)
      .key(500, CX, CY, SW, SH, 255, 255)
      .key(1000, CX, CY + 40, 1100, 825, 255, 255);
  return o;
}

Overlay zentra09() {  // window 7, in front of the worm
  Overlay o{"worm: frame and caption", {}};
  vignette_between_bars(o, 200);
  letterbox(o);
  caption(o, "txt_crawl.tga", 60, 360);
  return o;
}

Overlay bkgend() {  // window 8, behind the pyramid
  Overlay o{"ending: backdrop", {}};
  o.add("bg_end.jpg", OPAQUE, "sky")
      .key(0, CX, CY, 1100, 825, 255, 255)
      .key(1000, CX, CY, 1400, 1050, 255, 255);
  o.add("flare.tga", ADD, "glow behind the pyramid")
      .key(0, CX, 330, 500, 500, 30, 255)
      .key(205, CX, 330, 500, 500, 30, 255, EASE_OUT)
      .key(215, CX, 330, 1400, 1400, 200, 255)
      .key(500, CX, 330, 1000, 1000, 110, 255)
      .key(1000, CX, 330, 1100, 1100, 90, 255);
  o.add("ring.tga", ADD, "landing ring")
      .key(0, CX, 300, 0, 0, 0, 255)
      .key(207, CX, 300, 0, 0, 0, 255)
      .key(208, CX, 300, 100, 60, 255, 255, EASE_OUT)
      .key(300, CX, 300, 1600, 900, 0, 255);
  return o;
}

Overlay flashend() {  // window 8, in front: the landing flash, the last words, the fade
  Overlay o{"ending: flash and credits", {}};
  letterbox(o);
  o.add("feher.tga", ADD, "landing flash")
      .key(0, CX, CY, SW, SH, 0, 255)
      .key(207, CX, CY, SW, SH, 0, 255)
      .key(208, CX, CY, SW, SH, 255, 255, EASE_OUT)
      .key(300, CX, CY, SW, SH, 0, 255);
  o.add("txt_qel.tga", ALPHA, "logo")
      .key(0, CX, 640, 420, 105, 255, 0)
      .key(300, CX, 640, 420, 105, 255, 0, EASE_OUT)
      .key(360, CX, 640, 460, 115, 255, 255)
      .key(900, CX, 640, 500, 125, 255, 255);
  o.add("txt_thanks.tga", ALPHA, "thanks")
      .key(0, CX, 150, 800, 100, 255, 0)
      .key(420, CX, 150, 800, 100, 255, 0, EASE_OUT)
      .key(470, CX, 150, 820, 102, 255, 255)
      .key(900, CX, 150, 850, 106, 255, 255);
  o.add("txt_made.tga", ALPHA, "made by code")
      .key(0, CX, 100, 640, 80, 255, 0)
      .key(560, CX, 100, 640, 80, 255, 0, EASE_OUT)
      .key(610, CX, 100, 650, 81, 255, 200)
      .key(900, CX, 100, 660, 82, 255, 200);
  o.add("feher.tga", ALPHA, "fade out")
      .keyc(0, CX, CY, SW, SH, 0, 0, 0, 0)
      .keyc(880, CX, CY, SW, SH, 0, 0, 0, 0, EASE_IN)
      .keyc(990, CX, CY, SW, SH, 0, 0, 0, 255);
  return o;
}

// Window 5's letterbox bars. Every window draws its bars over its scene,
// but window 5 has no overlay of its own after its scene (the squid is drawn
// over the deep-water backdrop, then only the shared fade through black), so
// its bars are here, in the overlay drawn over every frame, keyed to the
// window's show time and drawn before the flash as the other windows' bars
// are: full size from window 5's first unit (78000 ms / 120 = 650) to the
// first whole unit after its end (101040 ms), none (size 0) elsewhere. Window
// 6 opens through black (xfade), over which the bars' last 40 ms draw black
// on black.
void window5_letterbox(Overlay& o) {
  constexpr int from = static_cast<int>(SHOW_WINDOW_START[4] / FORGE_STEP_MS);
  constexpr int to = static_cast<int>((SHOW_WINDOW_START[5] + FORGE_STEP_MS - 1) / FORGE_STEP_MS);
  static_assert(from * FORGE_STEP_MS == SHOW_WINDOW_START[4], "window 5 starts on a whole unit");
  for (const auto& [what, y] : {std::pair{"letterbox top", SH - 36}, std::pair{"letterbox bottom", 36.0f}})
    o.add("feher.tga", OPAQUE, what)
        .keyc(from, CX, y, 0, 0, 0, 0, 0, 255)
        .keyc(from, CX, y, SW, 72, 0, 0, 0, 255)
        .keyc(to, CX, y, SW, 72, 0, 0, 0, 255)
        .keyc(to, CX, y, 0, 0, 0, 0, 0, 255);
}

// The flash on the beat: one additive white rectangle whose brightness jumps
// to each flash level at its step and falls back over two steps. A jump is
// two keys on the same frame (the player takes the later one from there on).
// Window 5's letterbox bars come first (window5_letterbox).
Overlay hitflash(const ForgeScore& score) {
  Overlay o{"flash on the beat (time unit 120 ms)", {}};
  window5_letterbox(o);
  Layer& l = o.add("feher.tga", ADD, "beat flash");
  auto key = [&](int frame, float level, int interp) { l.key(frame, CX, CY, SW, SH, level, 255, interp); };
  const auto& f = score.flashes;
  if (f.empty() || f.front().step > 0) key(0, 0, LINEAR);
  for (size_t i = 0; i < f.size(); ++i) {
    const int step = f[i].step;
    if (l.keys.empty() || l.keys.back().frame != step) key(step, 0, LINEAR);
    key(step, static_cast<float>(f[i].level), EASE_OUT);
    const int next = i + 1 < f.size() ? f[i + 1].step : step + 100;
    key(std::min(step + 2, next), 0, LINEAR);
  }
  return o;
}

}  // namespace

std::set<std::string> ForgeWriteOverlays(const fs::path& dir, const ForgeScore& score) {
  std::pair<const char*, Overlay> overlays[] = {
      {"zentra01.ife", zentra01()}, {"zentra02.ife", zentra02()}, {"zentra03.ife", zentra03()},
      {"zentra04.ife", zentra04()}, {"zentra05.ife", zentra05()}, {"zentra06.ife", zentra06()},
      {"zentra07.ife", zentra07()}, {"zentra08.ife", zentra08()}, {"zentra09.ife", zentra09()},
      {"xfade.ife", xfade()},       {"hitflash.ife", hitflash(score)}, {"flashend.ife", flashend()},
      {"bkgend.ife", bkgend()},
  };
  std::set<std::string> textures;
  for (auto& [file, overlay] : overlays) {
    for (Layer& l : overlay.layers) hide_while_invisible(l);
    write_overlay(overlay, dir / file);
    for (const Layer& l : overlay.layers) textures.insert(std::string(l.layer.name.view()));
  }
  return textures;
}
