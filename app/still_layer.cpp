// Still overlays drawn once and copied after. See still_layer.h.
#include "still_layer.h"

#include "GL.h"
#include "ife.h"
#include "picture.h"
#include "present.h"

#include <SDL.h>
#include <cstdlib>
#include <vector>

namespace {

// One still overlay's copy: a texture in a framebuffer object.
struct Kept {
  const ife_interface* overlay = nullptr;
  uint64_t generation = 0;    // the reload generation it was taken in
  uint64_t size = 0;          // and the picture's size generation
  GLuint framebuffer = 0, colour = 0;
  GLint target = -1;  // the draw framebuffer the copy was taken from
  GLint buffer = 0;   // and its draw buffer
  bool top_first = false;  // the copy's rows in the window's order, as the target's
  bool valid = false;
};

struct StillLayerState {
  SDL_GLContext context = nullptr;  // the context every copy belongs to
  uint64_t generation = 0;          // moves on with every reload
  std::vector<Kept> kept;
};
StillLayerState Still;

void delete_objects(Kept& k) {
  if (k.framebuffer) GLDELETEFRAMEBUFFERS(1, &k.framebuffer);
  DeletePictureTexture(k.colour);
  k.framebuffer = k.colour = 0;
}

// Drops every copy; the GL objects are deleted only on their own context.
void drop_all(bool delete_gl) {
  for (Kept& k : Still.kept) {
    if (delete_gl)
      delete_objects(k);
    else
      ForgetPictureTexture(k.colour);
  }
  Still.kept.clear();
}

// The copy's texture and framebuffer on the current context, where it has
// framebuffer objects and rasteriser discard (core since 3.0). The texture
// has the layout of the window and of the picture's target, so the blits
// are plain copies. False (and no objects) where that cannot be had.
bool create_objects(Kept& k) {
  if (k.framebuffer && GLISTEXTURE(k.colour)) return true;
  const auto* version = reinterpret_cast<const char*>(GLGETSTRING(GL_VERSION));
  if (!version || std::atoi(version) < 3 || !HaveFramebufferObjects()) return false;
  delete_objects(k);
  k.colour = MakePictureTexture(GL_NEAREST);
  GLint draw = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  GLGENFRAMEBUFFERS(1, &k.framebuffer);
  k.top_first = false;
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, k.framebuffer);
  GLFRAMEBUFFERTEXTURE2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k.colour, 0);
  const bool complete = GLCHECKFRAMEBUFFERSTATUS(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  if (!complete) delete_objects(k);
  return complete;
}

// The copy's rows in the order of the target it is taken from
// (present.h), so that the blits stay plain copies both ways.
void choose_row_order(Kept& k, bool top_first) {
  if (k.top_first == top_first) return;
  GLint draw = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, k.framebuffer);
  GLFRAMEBUFFERPARAMETERI(GL_DRAW_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, top_first ? GL_TRUE : GL_FALSE);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  k.top_first = top_first;
}

// The whole picture from framebuffer `from` to `to`, 1:1; the read buffer
// of `from` is set to `buffer` for the copy and put back.
void blit(GLint from, GLint to, GLint buffer) {
  GLint read = 0, draw = 0;
  GLGETINTEGERV(GL_READ_FRAMEBUFFER_BINDING, &read);
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, static_cast<GLuint>(from));
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(to));
  GLint read_buffer = 0;
  if (buffer) {
    GLGETINTEGERV(GL_READ_BUFFER, &read_buffer);
    GLREADBUFFER(static_cast<GLenum>(buffer));
  }
  const int w = PictureWidth(), h = PictureHeight();
  GLBLITFRAMEBUFFER(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (buffer) GLREADBUFFER(static_cast<GLenum>(read_buffer));
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

bool whole_picture() {
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == PictureWidth() && viewport[3] == PictureHeight() &&
         !GLISENABLED(GL_SCISSOR_TEST);
}

// The kept record of `overlay` on `context`, made when there is none.
Kept& kept_for(const ife_interface& overlay, SDL_GLContext context) {
  // Objects of a context that is gone are not ours to delete.
  if (Still.context != context) drop_all(false);
  Still.context = context;
  for (Kept& k : Still.kept)
    if (k.overlay == &overlay) return k;
  Kept& k = Still.kept.emplace_back();
  k.overlay = &overlay;
  return k;
}

bool copy_holds(const Kept& k, GLint target, GLint buffer, bool top_first) {
  return k.valid && k.generation == Still.generation && k.size == PictureGeneration() && k.target == target &&
         k.buffer == buffer && k.top_first == top_first && GLISTEXTURE(k.colour);
}

}  // namespace

void DrawShowOverlay(ife_interface& overlay, float time) {
  const SDL_GLContext context = IfeStill(overlay) ? SDL_GL_GetCurrentContext() : nullptr;
  if (!context || !whole_picture()) {
    DrawOverlay(overlay, time);
    return;
  }
  GLint target = 0, buffer = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  GLGETINTEGERV(GL_DRAW_BUFFER, &buffer);
  Kept& k = kept_for(overlay, context);
  const bool top_first = target != 0 && PictureTargetTopFirst();
  if (copy_holds(k, target, buffer, top_first)) {
    GLENABLE(GL_RASTERIZER_DISCARD);
    DrawOverlay(overlay, time);
    GLDISABLE(GL_RASTERIZER_DISCARD);
    blit(static_cast<GLint>(k.framebuffer), target, 0);
    return;
  }
  k.valid = false;
  DrawOverlay(overlay, time);
  if (!create_objects(k)) return;
  choose_row_order(k, top_first);
  blit(target, static_cast<GLint>(k.framebuffer), buffer);
  // A target the blit cannot copy from (another layout, multisampled) keeps
  // drawing the overlay.
  if (GLGETERROR() != GL_NO_ERROR) return;
  k.generation = Still.generation;
  k.size = PictureGeneration();
  k.target = target;
  k.buffer = buffer;
  k.valid = true;
}

void ForgetStillLayers() { ++Still.generation; }

void FreeStillLayers() {
  drop_all(Still.context && Still.context == SDL_GL_GetCurrentContext());
  Still = StillLayerState{};
}
