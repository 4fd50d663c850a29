// The picture scaled to the window. See present.h.
#include "present.h"

#include "Base.h"
#include "GL.h"
#include "window.h"

#include <cstring>

namespace {

struct Picture {
  GLuint framebuffer = 0;
  GLuint colour = 0, depth = 0;
  bool failed = false;   // no framebuffer objects: drawn unscaled
  bool scaled = false;   // frames go to the off-screen target
  int w = 0, h = 0;      // the drawable it is presented to
};
Picture Target;

bool have_framebuffer_objects() {
  const auto* ext = reinterpret_cast<const char*>(GLGETSTRING(GL_EXTENSIONS));
  // The entry points are those of GL_ARB_framebuffer_object (core in 3.0).
  return ext && std::strstr(ext, "GL_ARB_framebuffer_object") &&
         GLGENFRAMEBUFFERS && GLBINDFRAMEBUFFER && GLBLITFRAMEBUFFER && GLGENRENDERBUFFERS &&
         GLRENDERBUFFERSTORAGE && GLFRAMEBUFFERRENDERBUFFER && GLCHECKFRAMEBUFFERSTATUS;
}

bool create_target() {
  if (!have_framebuffer_objects()) return false;
  GLGENRENDERBUFFERS(1, &Target.colour);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, Target.colour);
  GLRENDERBUFFERSTORAGE(GL_RENDERBUFFER, GL_RGBA8, DEMO_WIDTH, DEMO_HEIGHT);
  GLGENRENDERBUFFERS(1, &Target.depth);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, Target.depth);
  GLRENDERBUFFERSTORAGE(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, DEMO_WIDTH, DEMO_HEIGHT);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, 0);
  GLGENFRAMEBUFFERS(1, &Target.framebuffer);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
  GLFRAMEBUFFERRENDERBUFFER(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Target.colour);
  GLFRAMEBUFFERRENDERBUFFER(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Target.depth);
  GLFRAMEBUFFERRENDERBUFFER(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Target.depth);
  const bool complete = GLCHECKFRAMEBUFFERSTATUS(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  if (!complete) FreePicture();
  return complete;
}

}  // namespace

PictureRect PictureFit(int w, int h) {
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  // 4:3 in whole pixels: as wide as fits, or as high as fits.
  const long long wide = static_cast<long long>(h) * DEMO_WIDTH / DEMO_HEIGHT;
  PictureRect r{};
  if (wide <= w) {
    r.w = static_cast<int>(wide);
    r.h = h;
  } else {
    r.w = w;
    r.h = static_cast<int>(static_cast<long long>(w) * DEMO_HEIGHT / DEMO_WIDTH);
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

bool PictureScaled() { return Target.scaled; }

bool PreparePicture(int w, int h) {
  Target.w = w;
  Target.h = h;
  const bool want = w != DEMO_WIDTH || h != DEMO_HEIGHT;
  if (want == Target.scaled) return true;
  if (want) {
    if (Target.failed) return false;
    if (!Target.framebuffer && !create_target()) {
      Target.failed = true;
      LOG("[gl] no framebuffer objects: the picture is not scaled to the window");
      return false;
    }
    GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
    // The viewport the context took from the window at creation.
    GLVIEWPORT(0, 0, DEMO_WIDTH, DEMO_HEIGHT);
  } else {
    GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
    GLVIEWPORT(0, 0, DEMO_WIDTH, DEMO_HEIGHT);
  }
  Target.scaled = want;
  return true;
}

void PresentPicture() {
  if (!Target.scaled) return;
  const PictureRect r = PictureFit(Target.w, Target.h);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, 0);
  // The show never leaves a scissor or a colour mask behind a frame (the
  // shadow pass restores its mask), so the clear and the blit fill the
  // window whole. The clear colour is the one every frame clears with.
  GLCLEARCOLOR(0, 0, 0, 0);
  GLCLEAR(GL_COLOR_BUFFER_BIT);
  GLBLITFRAMEBUFFER(0, 0, DEMO_WIDTH, DEMO_HEIGHT, r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
}

void FreePicture() {
  if (Target.scaled && GLBINDFRAMEBUFFER) GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  if (Target.framebuffer) GLDELETEFRAMEBUFFERS(1, &Target.framebuffer);
  if (Target.colour) GLDELETERENDERBUFFERS(1, &Target.colour);
  if (Target.depth) GLDELETERENDERBUFFERS(1, &Target.depth);
  Target = Picture{};
}
