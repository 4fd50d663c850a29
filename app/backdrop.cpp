// A still backdrop drawn once and copied after. See backdrop.h.
#include "backdrop.h"

#include "GL.h"
#include "ife.h"
#include "present.h"
#include "window.h"

#include <SDL.h>
#include <cstdlib>

namespace {

struct Kept {
  GLuint framebuffer = 0, colour = 0;  // the copy: a texture in a framebuffer object
  SDL_GLContext context = nullptr;     // the context the objects belong to
  const ife_interface* overlay = nullptr;
  float time = 0.0f;
  GLint target = -1;  // the draw framebuffer the copy was taken from
  GLint buffer = 0;   // and its draw buffer
  bool valid = false;
};
Kept Backdrop;

void delete_objects() {
  if (Backdrop.framebuffer) GLDELETEFRAMEBUFFERS(1, &Backdrop.framebuffer);
  if (Backdrop.colour) GLDELETETEXTURES(1, &Backdrop.colour);
}

// The copy's texture and framebuffer on the current context, where it has
// framebuffer objects and rasteriser discard (core since 3.0). The texture
// has the layout of the window and of the picture's target, so the blits
// are plain copies.
bool create_objects(SDL_GLContext context) {
  if (Backdrop.framebuffer && Backdrop.context == context && GLISTEXTURE(Backdrop.colour)) return true;
  const auto* version = reinterpret_cast<const char*>(GLGETSTRING(GL_VERSION));
  if (!version || std::atoi(version) < 3 || !HaveFramebufferObjects()) return false;
  // Objects of a context that is gone are not ours to delete.
  if (Backdrop.context == context) delete_objects();
  Backdrop = Kept{};
  Backdrop.colour = NewPictureTexture(GL_NEAREST);
  GLint draw = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  GLGENFRAMEBUFFERS(1, &Backdrop.framebuffer);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, Backdrop.framebuffer);
  GLFRAMEBUFFERTEXTURE2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Backdrop.colour, 0);
  const bool complete = GLCHECKFRAMEBUFFERSTATUS(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  Backdrop.context = context;
  if (!complete) {
    delete_objects();
    Backdrop = Kept{};
  }
  return complete;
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
  GLBLITFRAMEBUFFER(0, 0, DEMO_WIDTH, DEMO_HEIGHT, 0, 0, DEMO_WIDTH, DEMO_HEIGHT, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (buffer) GLREADBUFFER(static_cast<GLenum>(read_buffer));
  GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

bool whole_picture() {
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == DEMO_WIDTH && viewport[3] == DEMO_HEIGHT &&
         !GLISENABLED(GL_SCISSOR_TEST);
}

}  // namespace

void DrawStillBackdrop(ife_interface& overlay, float time) {
  const SDL_GLContext context = SDL_GL_GetCurrentContext();
  if (!context || !whole_picture()) {
    DrawOverlay(overlay, time);
    return;
  }
  GLint target = 0, buffer = 0;
  GLGETINTEGERV(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  GLGETINTEGERV(GL_DRAW_BUFFER, &buffer);
  if (Backdrop.valid && Backdrop.context == context && Backdrop.overlay == &overlay && Backdrop.time == time &&
      Backdrop.target == target && Backdrop.buffer == buffer && GLISTEXTURE(Backdrop.colour)) {
    GLENABLE(GL_RASTERIZER_DISCARD);
    DrawOverlay(overlay, time);
    GLDISABLE(GL_RASTERIZER_DISCARD);
    blit(static_cast<GLint>(Backdrop.framebuffer), target, 0);
    return;
  }
  DrawOverlay(overlay, time);
  if (!create_objects(context)) return;
  blit(target, static_cast<GLint>(Backdrop.framebuffer), buffer);
  // A target the blit cannot copy from (another layout, multisampled) keeps
  // drawing the overlay.
  if (GLGETERROR() != GL_NO_ERROR) return;
  Backdrop.overlay = &overlay;
  Backdrop.time = time;
  Backdrop.target = target;
  Backdrop.buffer = buffer;
  Backdrop.valid = true;
}

void ForgetStillBackdrop() { Backdrop.valid = false; }

void FreeStillBackdrop() {
  if (Backdrop.context && Backdrop.context == SDL_GL_GetCurrentContext()) delete_objects();
  Backdrop = Kept{};
}
