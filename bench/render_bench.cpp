// The render pass's own cost: RenderScene of a 50-object scene and the voxel
// field with 1000 spheres drawn, each against a minimal hand-written program
// that issues the same GL calls from precomputed data, with the real GL
// (llvmpipe, 800 x 600) and with the GL pointer table pointed at do-nothing
// functions (which leaves only the CPU work of the engine or of the
// hand-written program).
//
//   SDL_VIDEODRIVER=offscreen build/bench/render_bench
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// (one command line)
//
// "per_object" is the time per drawn object (per sphere for the field).
#include "gl_recorder.h"
#include "render_scene_builder.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "anim.h"
#include "render.h"
#include "settings.h"
#include "voxel.h"
#include "window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Sets up the engine and its GL context once for all the benchmarks. ready is set only at the very
// end, so after a failure the next benchmark tries again, and after a success later calls return
// at once.
bool StartGL() {
  static bool ready = false;
  if (ready) return true;
  // Freed memory at the top of the heap stays with the process up to 256 MiB, and the heap grows
  // with 64 MiB to spare, so that allocations inside a measured loop seldom go to the kernel.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  Base_init(QEL_SHOW_DIR "/Modules/Base-w32.so");
  // SDL picks its video driver in SDL_InitSubSystem, so the hint has to come before it.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  DemoWindow.headless = true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SYSGLINIT();
  SYSGLUINIT();
  if (!CreateDemoWindow()) return false;
  GLINITEXT();
  GLVIEWPORT(0, 0, PictureWidth(), PictureHeight());
  Engine_init();
  ready = true;
  return true;
}

// --- the scenes -------------------------------------------------------------------

// 50 lit spheres (128 triangles each) in a 10 x 5 wall facing the camera, two
// lights, a two-key camera track.
_VNT_SCENE& Scene50() {
  // Built on the first call and kept for the whole run, so the buffer names that Precompute copies
  // from it stay valid. Callers run StartGL first.
  static _VNT_SCENE scene{};
  static bool built = false;
  if (built) return scene;
  TestSceneBuilder b;
  b.CameraTracks({{0, 30, 0, 0}, {100, 28, 0, 2}}, {{0, 0, 0, 0}, {100, 0, 0, 1}});
  const int32_t m = b.Material("lit");
  b.material(m).receivelight = 1;
  b.material(m).ambient = {0.2f, 0.2f, 0.2f};
  b.material(m).diffuse = {0.8f, 0.6f, 0.4f};
  b.material(m).specular = {0.5f, 0.5f, 0.5f};
  b.material(m).shine = 30;
  for (int i = 0; i < 50; ++i) {
    // The wall lies in the plane x = 0: y runs from -18 to 18 and z from -8 to 8 in steps of 4.
    // With radius 1.5 neighbours stay 1 apart. Object 23, for example, sits at y = -6, z = 0.
    const _VNT_VECTOR c = {0, static_cast<float>(i % 10) * 4 - 18, static_cast<float>(i / 10) * 4 - 8};
    const int32_t o = b.Object(TestSphere(c, 1.5f, 8, 8), m, "s" + std::to_string(i));
    // The pivot is the sphere's own centre, so a rotation would turn it in place.
    b.object(o).pivot = c;
    b.object(o).backfacecull = 1;
  }
  for (int l = 0; l < 2; ++l) {
    b.Light(l).enabled = 1;
    b.Light(l).pos = {20, l ? 20.0f : -20.0f, 10};
    b.Light(l).diffuse = {1, 1, 1};
    b.Light(l).specular = {1, 1, 1};
  }
  b.Load(scene);
  built = true;
  return scene;
}

// The sphere scene of the field: one lit sphere of 200 triangles, radius 60
// (6 at the field's full-value scale of 0.1), camera above the lattice.
_VNT_SCENE& SphereScene() {
  static _VNT_SCENE scene{};
  static bool built = false;
  if (built) return scene;
  TestSceneBuilder b;
  b.CameraTracks({{0, 0, -500, 250}}, {{0, 0, 0, 0}});
  // The camera is more than 500 from the lattice's centre, so the far plane is moved out to 2000
  // to keep the field in view.
  b.record().camerafar = 2000;
  const int32_t m = b.Material("lit");
  b.material(m).receivelight = 1;
  b.material(m).ambient = {0.1f, 0.1f, 0.2f};
  b.material(m).diffuse = {0.5f, 0.7f, 1.0f};
  const int32_t o = b.Object(TestSphere({0, 0, 0}, 60, 10, 10), m, "sphere");
  b.object(o).backfacecull = 1;
  b.Light(0).enabled = 1;
  b.Light(0).pos = {300, -300, 500};
  b.Light(0).diffuse = {1, 1, 1};
  b.Load(scene);
  built = true;
  return scene;
}

// Exactly `count` lit cells, the first ones in lattice order, values 0.5..1.
void FillField(int count) {
  int n = 0;
  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i)
        VoxelCell(i, j, k) = n++ < count ? 0.5f + 0.5f * static_cast<float>(n % 7) / 6.0f : 0.0f;
}

// --- the hand-written program --------------------------------------------------------

// Everything one render issues, computed in advance.
struct PreLight {
  bool on;
  GLfloat ambient[4], diffuse[4], specular[4], position[4];
};
// The buffer names are borrowed from the scene, which owns them; nothing here deletes them.
struct PreObject {
  GLuint vb, nb, ib;
  GLsizei count;
  GLfloat pivot[3], rotation[3];
  GLfloat ambient[4], diffuse[4], specular[4], colour[4];
  GLint shine;
};
struct PreScene {
  double fovy, znear, zfar;
  double eye[3], target[3];
  PreLight lights[8];
  std::vector<PreObject> objects;
};

// Does the scene's lookups and conversions ahead of time, so that HandRender only has GL calls
// left to make. It takes every object without testing it, which suits the two scenes above but not
// a scene with hidden, textured or transparent objects.
PreScene Precompute(_VNT_SCENE& s, float frame) {
  PreScene p{};
  // The scene keeps the angle in radians, gluPerspective takes degrees.
  p.fovy = static_cast<double>(s.camerafov) * 180.0 / std::numbers::pi;
  p.znear = s.cameranear;
  p.zfar = s.camerafar;
  _VNT_VECTOR eye, target;
  CameraAtFrame(s, frame, eye, target);
  p.eye[0] = eye.x, p.eye[1] = eye.y, p.eye[2] = eye.z;
  p.target[0] = target.x, p.target[1] = target.y, p.target[2] = target.z;
  for (int i = 0; i < 8; ++i) {
    const _VNT_LIGHT& l = s.lights[i];
    // The fourth position value of 1 makes it a point light at pos; 0 would make it a direction.
    p.lights[i] = {l.enabled != 0,
                   {l.ambient.r, l.ambient.g, l.ambient.b, 1},
                   {l.diffuse.r, l.diffuse.g, l.diffuse.b, 1},
                   {l.specular.r, l.specular.g, l.specular.b, 1},
                   {l.pos.x, l.pos.y, l.pos.z, 1}};
  }
  for (int32_t i = 0; i < s.objectcount; ++i) {
    const _VNT_OBJECT& o = s.objects[i];
    const _VNT_MATERIAL& m = s.materials[o.material];
    // The count is in indices, three to a triangle. The plain colour is the ambient colour with
    // the material's constant alpha, while the lighting colours have alpha 1.
    p.objects.push_back({static_cast<GLuint>(o.vertexbuffer),
                         static_cast<GLuint>(o.normalbuffer),
                         static_cast<GLuint>(o.indexbuffer),
                         3 * o.facecount,
                         {o.pivot.x, o.pivot.y, o.pivot.z},
                         {o.rotation.x, o.rotation.y, o.rotation.z},
                         {m.ambient.r, m.ambient.g, m.ambient.b, 1},
                         {m.diffuse.r, m.diffuse.g, m.diffuse.b, 1},
                         {m.specular.r, m.specular.g, m.specular.b, 1},
                         {m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha},
                         m.shine});
  }
  return p;
}

// The calls of RenderScene for lit, untextured, back-face-culled objects
// with normals, opaque materials, no fog and no clip plane.
void HandRender(const PreScene& p, const GLfloat offset[3], const GLfloat scale[3]) {
  // Calls that change nothing, such as a scale by 1 or a state set twice, belong here too: --check
  // compares names, arguments and order with the engine's, so leaving one out or moving it makes
  // the check fail and the comparison of times unfair.
  GLENABLE(GL_DEPTH_TEST);
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  GLUPERSPECTIVE(p.fovy, 4.0 / 3.0, p.znear, p.zfar);
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  // The camera has to be loaded before the lights, because GL transforms a light's position by the
  // modelview matrix current at the time of the call.
  GLULOOKAT(p.eye[0], p.eye[1], p.eye[2], p.target[0], p.target[1], p.target[2], 0, 0, 1);
  for (int i = 0; i < 8; ++i) {
    const GLenum id = static_cast<GLenum>(GL_LIGHT0 + i);
    const PreLight& l = p.lights[i];
    // A light that is off costs one call; its colours and position are not sent.
    if (!l.on) {
      GLDISABLE(id);
      continue;
    }
    GLENABLE(id);
    GLLIGHTFV(id, GL_AMBIENT, l.ambient);
    GLLIGHTFV(id, GL_DIFFUSE, l.diffuse);
    GLLIGHTFV(id, GL_SPECULAR, l.specular);
    GLLIGHTF(id, GL_SPOT_CUTOFF, 180.0f);
    GLLIGHTFV(id, GL_POSITION, l.position);
  }
  GLDISABLE(GL_BLEND);
  GLDEPTHMASK(GL_TRUE);
  GLDISABLE(GL_LIGHTING);
  GLCOLOR3F(1, 1, 1);
  for (const PreObject& o : p.objects) {
    GLDISABLE(GL_ALPHA_TEST);
    GLDISABLE(GL_BLEND);
    GLDEPTHMASK(GL_TRUE);
    GLENABLE(GL_DEPTH_TEST);
    GLDEPTHFUNC(GL_LESS);
    GLDISABLE(GL_FOG);
    GLMATRIXMODE(GL_MODELVIEW);
    GLPUSHMATRIX();
    // GL applies the last transform first: a vertex is scaled, moved by offset, then turned about
    // the pivot by z, y and x in that order.
    GLTRANSLATEF(o.pivot[0], o.pivot[1], o.pivot[2]);
    GLROTATEF(o.rotation[0], 1, 0, 0);
    GLROTATEF(o.rotation[1], 0, 1, 0);
    GLROTATEF(o.rotation[2], 0, 0, 1);
    GLTRANSLATEF(-o.pivot[0], -o.pivot[1], -o.pivot[2]);
    // Set before the scale, so the offset itself is not scaled: x = 60 with scale 0.1 and offset
    // 20 ends at 26.
    GLTRANSLATEF(offset[0], offset[1], offset[2]);
    GLSCALEF(scale[0], scale[1], scale[2]);
    GLENABLE(GL_CULL_FACE);
    GLCULLFACE(GL_BACK);
    GLENABLE(GL_LIGHTING);
    GLDISABLE(GL_TEXTURE_2D);
    GLMATERIALFV(GL_FRONT_AND_BACK, GL_AMBIENT, o.ambient);
    GLMATERIALFV(GL_FRONT_AND_BACK, GL_DIFFUSE, o.diffuse);
    GLMATERIALFV(GL_FRONT_AND_BACK, GL_SPECULAR, o.specular);
    GLSHADEMODEL(GL_SMOOTH);
    GLMATERIALI(GL_FRONT_AND_BACK, GL_SHININESS, o.shine);
    GLMATRIXMODE(GL_TEXTURE);
    GLLOADIDENTITY();
    // These two fall on the texture matrix, which is still selected from above, and leave it at
    // identity.
    GLSCALEF(1, 1, 1);
    GLTRANSLATEF(0, 0, 0);
    GLENABLECLIENTSTATE(GL_VERTEX_ARRAY);
    GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, o.vb);
    // Stride 12 is three packed floats. The null pointer means offset 0 in the buffer bound just
    // before, so each bind must come ahead of its pointer call.
    GLVERTEXPOINTER(3, GL_FLOAT, 12, nullptr);
    GLENABLECLIENTSTATE(GL_NORMAL_ARRAY);
    GLBINDBUFFERARB(GL_ARRAY_BUFFER_ARB, o.nb);
    GLNORMALPOINTER(GL_FLOAT, 12, nullptr);
    GLCOLOR4F(o.colour[0], o.colour[1], o.colour[2], o.colour[3]);
    GLBINDBUFFERARB(GL_ELEMENT_ARRAY_BUFFER_ARB, o.ib);
    GLDRAWELEMENTS(GL_TRIANGLES, o.count, GL_UNSIGNED_INT, nullptr);
    GLDISABLECLIENTSTATE(GL_VERTEX_ARRAY);
    GLDISABLECLIENTSTATE(GL_NORMAL_ARRAY);
    // The pop must act on the modelview stack, where the push was made, and not on the texture
    // stack selected above.
    GLMATRIXMODE(GL_MODELVIEW);
    GLPOPMATRIX();
    GLDISABLE(GL_FOG);
  }
  GLDISABLE(GL_ALPHA_TEST);
  GLDEPTHMASK(GL_TRUE);
  GLDISABLE(GL_CLIP_PLANE0);
}

struct PreCell {
  GLfloat offset[3], scale[3];
};

// Lists the lit cells with their place and size, so that the measured loop neither walks the
// lattice nor tests for empty cells. The nesting, i innermost, decides the drawing order that
// --check compares. Must run after FillField.
std::vector<PreCell> PrecomputeCells() {
  std::vector<PreCell> cells;
  for (int k = -VOXEL_USED; k <= VOXEL_USED; ++k)
    for (int j = -VOXEL_USED; j <= VOXEL_USED; ++j)
      for (int i = -VOXEL_USED; i <= VOXEL_USED; ++i) {
        const float v = VoxelCell(i, j, k);
        // Cells are 20 apart and the value sets the size: at 0.5 the sphere of radius 60 is drawn
        // with radius 3, at 1 with radius 6, so neighbours never touch.
        if (v > 0)
          cells.push_back({{static_cast<float>(20 * i), static_cast<float>(20 * j), static_cast<float>(20 * k)},
                           {0.1f * v, 0.1f * v, 0.1f * v}});
      }
  return cells;
}

// A grid of 21 lines each way at z = -200, 100 apart, every line drawn as two halves that meet in
// the middle: 84 segments or 168 vertices in one batch.
void HandFloorLines() {
  GLBEGIN(GL_LINES);
  for (int n = -10; n <= 10; ++n) {
    const float p = static_cast<float>(100 * n);
    GLVERTEX3F(1000, p, -200);
    GLVERTEX3F(0, p, -200);
    GLVERTEX3F(0, p, -200);
    GLVERTEX3F(-1000, p, -200);
    GLVERTEX3F(p, 1000, -200);
    GLVERTEX3F(p, 0, -200);
    GLVERTEX3F(p, 0, -200);
    GLVERTEX3F(p, -1000, -200);
  }
  GLEND();
}

void HandField(const PreScene& p, const std::vector<PreCell>& cells) {
  // The whole render, camera and lights included, is issued again for each cell, so this setup is
  // part of the time per sphere.
  for (const PreCell& c : cells) HandRender(p, c.offset, c.scale);
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_LIGHTING);
  GLENABLE(GL_BLEND);
  // Additive blending lets the two passes build a glow: the wide lines add 0.2, the thin ones 0.5
  // on top, which gives 0.7 along the core over black.
  GLBLENDFUNC(GL_ONE, GL_ONE);
  GLLINEWIDTH(6.0f);
  GLCOLOR3F(0.2f, 0.2f, 0.2f);
  HandFloorLines();
  GLLINEWIDTH(1.0f);
  GLCOLOR3F(0.5f, 0.5f, 0.5f);
  HandFloorLines();
}

// --- benchmarks --------------------------------------------------------------------

constexpr float kFrame = 40;
constexpr int kFieldSpheres = 1000;

// real: the real GL, a clear before and a glFinish after every frame;
// otherwise the do-nothing table.
struct GLMode {
  explicit GLMode(bool real) : real_(real) {
    if (!real_) {
      GLHooksInstall();
      // Calls are neither passed on to the real GL nor stored, as a growing record would add its
      // own cost to the measurement.
      GLHooksForward = false;
      GLHooksRecord = false;
    }
  }
  ~GLMode() {
    if (!real_) GLHooksRemove();
  }
  void begin() const {
    if (real_) ClearScreen();
  }
  void end() const {
    // GL may queue its work; waiting for it here puts the drawing inside the measured iteration.
    if (real_) GLFINISH();
  }
  bool real_;
};

// The rate counts objects times iterations per second, and kInvert turns it into seconds per
// object: an iteration of 1 ms with 50 objects gives 20 microseconds.
void PerObject(benchmark::State& state, int objects) {
  state.counters["per_object"] =
      benchmark::Counter(objects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderScene50(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no GL context");
  // The scene is fetched before GLMode is made, because building it on first use needs the real
  // GL; with the do-nothing table its buffers would never be created.
  _VNT_SCENE& s = Scene50();
  GLMode gl(state.range(0) != 0);
  for (auto _ : state) {
    gl.begin();
    RenderScene(s, kFrame);
    gl.end();
  }
  PerObject(state, 50);
}

void BM_HandWritten50(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no GL context");
  const PreScene p = Precompute(Scene50(), kFrame);
  // With no offset and a scale of 1 the objects stay where the scene has them, yet both calls are
  // still issued.
  const GLfloat zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  GLMode gl(state.range(0) != 0);
  for (auto _ : state) {
    gl.begin();
    HandRender(p, zero, one);
    gl.end();
  }
  PerObject(state, 50);
}

void BM_VoxelField1000(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no GL context");
  _VNT_SCENE& s = SphereScene();
  // Filled outside the loop, so setting the cells is not measured.
  FillField(kFieldSpheres);
  GLMode gl(state.range(0) != 0);
  for (auto _ : state) {
    gl.begin();
    VoxelDrawPass(s, kFrame);
    VoxelFloor();
    gl.end();
  }
  PerObject(state, kFieldSpheres);
}

void BM_HandWrittenField1000(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no GL context");
  FillField(kFieldSpheres);
  const PreScene p = Precompute(SphereScene(), kFrame);
  // Reads the cells that FillField has just written, so the two cannot change places.
  const std::vector<PreCell> cells = PrecomputeCells();
  GLMode gl(state.range(0) != 0);
  for (auto _ : state) {
    gl.begin();
    HandField(p, cells);
    gl.end();
  }
  PerObject(state, kFieldSpheres);
}

// Argument: 1 = real GL, 0 = do-nothing GL.
BENCHMARK(BM_RenderScene50)->ArgName("realgl")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWritten50)->ArgName("realgl")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoxelField1000)->ArgName("realgl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenField1000)->ArgName("realgl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// With --check: verifies that the engine and the hand-written program issue
// the same calls with the same arguments, then runs the benchmarks.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--check") {
    if (!StartGL()) return 1;
    // Runs draw with the recording table and returns each call as a line of text, name first and
    // then the arguments. The list is emptied first, so nothing from an earlier recording is mixed
    // in. Arguments are written with six decimals, so smaller differences do not show.
    auto record = [](auto&& draw) {
      GLHooksInstall();
      GLHooksForward = false;
      GLCalls.clear();
      draw();
      GLHooksRemove();
      std::vector<std::string> out;
      for (const GLCall& c : GLCalls) {
        std::string line(c.name);
        for (double a : c.args) line += " " + std::to_string(a);
        out.push_back(line);
      }
      return out;
    };
    const GLfloat zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    // Also builds the scene before anything is recorded; otherwise its loading calls would land in
    // the engine's list.
    const PreScene p50 = Precompute(Scene50(), kFrame);
    const auto engine50 = record([] { RenderScene(Scene50(), kFrame); });
    const auto hand50 = record([&] { HandRender(p50, zero, one); });
    // Both sides of the field comparison read these cells, so they are filled before either is
    // prepared or recorded.
    FillField(kFieldSpheres);
    const PreScene ps = Precompute(SphereScene(), kFrame);
    const std::vector<PreCell> cells = PrecomputeCells();
    const auto engineField = record([] {
      VoxelDrawPass(SphereScene(), kFrame);
      VoxelFloor();
    });
    const auto handField = record([&] { HandField(ps, cells); });
    std::printf("scene: %zu calls engine, %zu hand-written, %s\n", engine50.size(), hand50.size(),
                engine50 == hand50 ? "identical" : "DIFFERENT");
    std::printf("field: %zu calls engine, %zu hand-written, %s\n", engineField.size(), handField.size(),
                engineField == handField ? "identical" : "DIFFERENT");
    // A mismatch ends the run with an error before any timing, as the times would then compare
    // different work.
    if (engine50 != hand50 || engineField != handField) return 1;
    // Drops --check from the arguments, so the library does not meet an option it does not know;
    // the shifted argv[0] only serves as the program's name.
    --argc;
    ++argv;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
