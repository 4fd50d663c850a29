// The picture scaled to the window. See present.h.
#include "present.h"

#include "Base.h"
#include "GL.h"
#include "picture.h"
#include "window.h"

#include <cstring>

namespace {

struct Picture {
  GLuint framebuffer = 0;
  GLuint colour = 0, depth = 0;  // a texture, a renderbuffer
  GLuint program = 0;            // the scaling pass; 0: a blit instead
  bool failed = false;           // no framebuffer objects: drawn unscaled
  bool scaled = false;           // frames go to the off-screen target
  bool can_flip = false;         // the target may take the window's row order
  bool flipped = false;          // it has: the picture is shown 1:1
  int w = 0, h = 0;              // the drawable it is presented to
  uint64_t size = 0;             // the picture's size generation it was prepared for
};
Picture Target;

// The scaling pass: the picture's texture on a rectangle over the viewport,
// filtered linearly. The texture coordinate comes straight from a varying
// and the colour straight from the texture: the form of shader llvmpipe
// runs on its fast 8-bit path for rectangles (with a B8G8R8A8 texture, no
// blending and no depth buffer in the window), about three times cheaper
// than a blit or the fixed-function pipeline, which take its general path.
constexpr const char* kVertexShader =
    "#version 110\n"
    "varying vec2 uv;\n"
    "void main() { gl_Position = gl_Vertex; uv = gl_Vertex.xy * 0.5 + 0.5; }\n";
constexpr const char* kFragmentShader =
    "#version 110\n"
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(picture, uv); }\n";

GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = GLCREATESHADER(stage);
  GLSHADERSOURCE(shader, 1, &source, nullptr);
  GLCOMPILESHADER(shader);
  GLint ok = GL_FALSE;
  GLGETSHADERIV(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLDELETESHADER(shader);
  return 0;
}

// 0 where the context has no GLSL (before 2.0) or the program fails.
GLuint create_program() {
  const auto* version = reinterpret_cast<const char*>(GLGETSTRING(GL_VERSION));
  if (!version || version[0] < '2' || version[0] > '9' || version[1] != '.') return 0;
  if (!GLCREATESHADER || !GLSHADERSOURCE || !GLCOMPILESHADER || !GLGETSHADERIV || !GLDELETESHADER ||
      !GLCREATEPROGRAM || !GLATTACHSHADER || !GLLINKPROGRAM || !GLGETPROGRAMIV || !GLUSEPROGRAM ||
      !GLDELETEPROGRAM)
    return 0;
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLuint program = 0;
  if (vertex && fragment) {
    program = GLCREATEPROGRAM();
    GLATTACHSHADER(program, vertex);
    GLATTACHSHADER(program, fragment);
    GLLINKPROGRAM(program);
    GLint ok = GL_FALSE;
    GLGETPROGRAMIV(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      GLDELETEPROGRAM(program);
      program = 0;
    }
  }
  // Flagged for deletion; they live as long as the program holds them.
  if (vertex) GLDELETESHADER(vertex);
  if (fragment) GLDELETESHADER(fragment);
  return program;  // its sampler uniform is 0 by default: texture unit 0
}

bool create_target() {
  if (!HaveFramebufferObjects()) return false;
  // The colour, sampled by the scaling pass or read by the blit.
  Target.colour = MakePictureTexture(GL_LINEAR);
  Target.depth = MakePictureDepthStencil();
  GLGENFRAMEBUFFERS(1, &Target.framebuffer);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
  GLFRAMEBUFFERTEXTURE2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Target.colour, 0);
  GLFRAMEBUFFERRENDERBUFFER(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Target.depth);
  GLFRAMEBUFFERRENDERBUFFER(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Target.depth);
  const bool complete = GLCHECKFRAMEBUFFERSTATUS(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  if (!complete) {
    FreePicture();
    return false;
  }
  Target.program = create_program();
  if (!Target.program) LOG("[gl] no GLSL program for scaling: the picture is blitted");
  const auto* ext = reinterpret_cast<const char*>(GLGETSTRING(GL_EXTENSIONS));
  Target.can_flip = ext && std::strstr(ext, "GL_MESA_framebuffer_flip_y") && GLFRAMEBUFFERPARAMETERI;
  return true;
}

// The target in the window's row order (top row first) exactly where the
// picture is shown 1:1, from the next frame on; the target is left bound.
void choose_row_order(bool one_to_one) {
  const bool flip = Target.can_flip && one_to_one;
  if (flip == Target.flipped) return;
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
  GLFRAMEBUFFERPARAMETERI(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, flip ? GL_TRUE : GL_FALSE);
  Target.flipped = flip;
}

// The window outside the rectangle r black: a scissored clear of each side
// that has a bar, none where r fills the window. The show never leaves a
// scissor test behind a frame, and the clear colour is the one every frame
// clears with.
void clear_bars(const PictureRect& r) {
  const int right = r.x + r.w, top = r.y + r.h;
  const PictureRect bars[4] = {{0, 0, r.x, Target.h},
                               {right, 0, Target.w - right, Target.h},
                               {r.x, 0, r.w, r.y},
                               {r.x, top, r.w, Target.h - top}};
  bool scissor = false;
  for (const PictureRect& b : bars) {
    if (b.w <= 0 || b.h <= 0) continue;
    if (!scissor) {
      GLENABLE(GL_SCISSOR_TEST);
      GLCLEARCOLOR(0, 0, 0, 0);
      scissor = true;
    }
    GLSCISSOR(b.x, b.y, b.w, b.h);
    GLCLEAR(GL_COLOR_BUFFER_BIT);
  }
  if (scissor) GLDISABLE(GL_SCISSOR_TEST);
}

// The picture's texture on the rectangle r of the window, through the
// scaling program, with the fixed-function state that would still act on
// it (blending, alpha and depth tests, culling, scissor) off for the pass.
void draw_scaled(const PictureRect& r) {
  GLint bound = 0;
  GLGETINTEGERV(GL_TEXTURE_BINDING_2D, &bound);  // the show uses unit 0 only
  GLPUSHATTRIB(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
  GLDISABLE(GL_BLEND);
  GLDISABLE(GL_ALPHA_TEST);
  GLDISABLE(GL_DEPTH_TEST);
  GLDISABLE(GL_STENCIL_TEST);
  GLDISABLE(GL_CULL_FACE);
  GLDISABLE(GL_SCISSOR_TEST);
  GLVIEWPORT(r.x, r.y, r.w, r.h);
  GLUSEPROGRAM(Target.program);
  GLBINDTEXTURE(GL_TEXTURE_2D, Target.colour);
  GLRECTF(-1, -1, 1, 1);
  GLUSEPROGRAM(0);
  GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  GLPOPATTRIB();
}

}  // namespace

bool HaveFramebufferObjects() {
  const auto* ext = reinterpret_cast<const char*>(GLGETSTRING(GL_EXTENSIONS));
  // The entry points are those of GL_ARB_framebuffer_object (core in 3.0).
  return ext && std::strstr(ext, "GL_ARB_framebuffer_object") && GLGENFRAMEBUFFERS && GLBINDFRAMEBUFFER &&
         GLDELETEFRAMEBUFFERS && GLBLITFRAMEBUFFER && GLGENRENDERBUFFERS && GLRENDERBUFFERSTORAGE &&
         GLFRAMEBUFFERRENDERBUFFER && GLFRAMEBUFFERTEXTURE2D && GLCHECKFRAMEBUFFERSTATUS;
}

PictureRect PictureFit(int w, int h) {
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  // 4:3 in whole pixels: as wide as fits, or as high as fits.
  const long long wide = static_cast<long long>(h) * PictureWidth() / PictureHeight();
  PictureRect r{};
  if (wide <= w) {
    r.w = static_cast<int>(wide);
    r.h = h;
  } else {
    r.w = w;
    r.h = static_cast<int>(static_cast<long long>(w) * PictureHeight() / PictureWidth());
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

bool PictureScaled() { return Target.scaled; }
bool PictureTargetTopFirst() { return Target.scaled && Target.flipped; }

bool PreparePicture(int w, int h, bool window_depth) {
  Target.w = w;
  Target.h = h;
  const bool want = w != PictureWidth() || h != PictureHeight() || !window_depth;
  const PictureRect r = PictureFit(w, h);
  const bool one_to_one = r.w == PictureWidth() && r.h == PictureHeight();
  if (want && Target.scaled) choose_row_order(one_to_one);
  // A new size of the picture needs the viewport set again.
  const bool resized = Target.size != PictureGeneration();
  Target.size = PictureGeneration();
  if (want == Target.scaled && !resized) return true;
  if (want) {
    if (Target.failed) return false;
    if (!Target.framebuffer && !create_target()) {
      Target.failed = true;
      LOG("[gl] no framebuffer objects: the picture is not scaled to the window");
      return false;
    }
    GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
    choose_row_order(one_to_one);
    // The viewport the context took from the window at creation.
    GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
  } else {
    if (Target.scaled) GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
    GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
  }
  Target.scaled = want;
  return true;
}

void PresentPicture() {
  if (!Target.scaled) return;
  const PictureRect r = PictureFit(Target.w, Target.h);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, 0);
  // The show never leaves a colour mask behind a frame (the shadow pass
  // restores its mask), so the bars and the picture fill the window whole.
  clear_bars(r);
  // 1:1 from the target in the window's row order, a blit is a copy of the
  // rows on llvmpipe; without GLSL a linear blit scales.
  if (Target.flipped || !Target.program)
    GLBLITFRAMEBUFFER(0, 0, PictureWidth(), PictureHeight(), r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT,
                      Target.flipped ? GL_NEAREST : GL_LINEAR);
  else
    draw_scaled(r);
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, Target.framebuffer);
}

void FreePicture() {
  if (Target.scaled && GLBINDFRAMEBUFFER) GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  if (Target.framebuffer) GLDELETEFRAMEBUFFERS(1, &Target.framebuffer);
  DeletePictureTexture(Target.colour);
  if (Target.program && GLDELETEPROGRAM) GLDELETEPROGRAM(Target.program);
  DeletePictureRenderbuffer(Target.depth);
  Target = Picture{};
}
