// The road of one frame: the show frame at 60000 ms (window 4, u = 8400)
// with a small gears scene, every GL call of the frame recorded through the
// pointer table and compared with the sequence the timeline, the render pass
// and the object drawing must produce.
#include "render_fixture.h"
#include "gl_recorder.h"

#include "anim.h"
#include "timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Nine significant digits are enough to tell any two float values apart, while differences further
// down in a double vanish. Expected and recorded calls both go through here, so they are compared
// as text: name "glAlphaFunc" with {516, 0.5} gives "glAlphaFunc(516,0.5)", and an empty list
// gives "()".
std::string Format(std::string_view name, const std::vector<double>& args) {
  std::string s(name);
  s += "(";
  for (size_t i = 0; i < args.size(); ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.9g", i ? "," : "", args[i]);
    s += b;
  }
  return s + ")";
}

// GLCalls keeps its contents after the hook scope closes, so this can run once the frame is done.
// The order is the order of the calls.
std::vector<std::string> Recorded() {
  std::vector<std::string> out;
  for (const GLCall& c : GLCalls) out.push_back(Format(c.name, c.args));
  return out;
}

// The call operator lets the expected sequence below read like the GL code it describes.
struct Expect {
  std::vector<std::string> calls;
  void operator()(std::string_view name, std::vector<double> args = {}) { calls.push_back(Format(name, args)); }
};

// Goes into the same list as the GL calls, so the test also checks where in the frame an overlay
// is drawn. The overlay is told by its address; one that is neither of the two is recorded as
// "overlay ?" and fails the comparison.
void OverlayMarker(ife_interface& o, float v) {
  GLCalls.push_back({&o == &Show.zentra06 ? "overlay zentra06" : &o == &Show.hitflash ? "overlay hitflash" : "overlay ?",
                     {static_cast<double>(v)}});
}
void CounterMarker(uint32_t t) { GLCalls.push_back({"counter", {static_cast<double>(t)}}); }

TEST(RoadOfOneFrame, ShowTime60000) {
  TestFrameStart();
  TestSceneBuilder b;
  b.record().name.assign("gears");
  b.CameraTracks({{0, 0, -50, 20}, {1000, 10, -30, 20}}, {{0, 0, 0, 0}});
  const int32_t plain = b.Material("plain");
  b.material(plain).receivelight = 1;
  b.material(plain).shine = 20;
  b.material(plain).ambient = {0.25f, 0.5f, 0.75f};
  const int32_t glow = b.Material("glow");
  // These settings give the second object a state of its own: alpha test above 0.5, additive
  // blending, no depth writes, LEQUAL and an alpha of 0.75 in its colour.
  b.material(glow).blend = 1;
  b.material(glow).depthtest = 1;
  b.material(glow).depthfunc = 1;
  b.material(glow).alphatest = 0.5f;
  b.material(glow).constantalpha = 0.75f;
  const int32_t o0 = b.Object(TestCube({1, 0, 0}, 1), plain, "GEAJ1");
  b.object(o0).pivot = {1, 0, 0};
  const int32_t o1 = b.Object(TestQuad(0, -1, -1, 1, 1), glow, "GEAB2");
  b.object(o1).backfacecull = 1;
  // The name has neither "J" nor "B" after the "GE", so this object must stay unturned.
  const int32_t o2 = b.Object(TestCube({0, 3, 0}, 1), plain, "GE");
  b.object(o2).passno = 1;
  _VNT_LIGHT& l = b.Light(0);
  l.enabled = 1;
  l.pos = {0, 0, 50};
  l.ambient = {0.1f, 0.1f, 0.1f};
  l.diffuse = {1, 1, 1};
  l.specular = {0.5f, 0.5f, 0.5f};
  b.Load(Show.gears);
  _VNT_SCENE& g = Show.gears;

  // Starting from the defaults leaves the other entries as they are; only the two markers replace
  // drawing code.
  ShowCalls = ShowCallsDefault;
  ShowCalls.overlay = OverlayMarker;
  ShowCalls.counter = CounterMarker;
  {
    // Recording covers just this block, so the set-up and the scene loading above add no calls.
    GLHookScope hooks;
    DrawShowFrame(60000);
  }
  ShowCalls = ShowCallsDefault;

  // The timeline turned the gears: "J" one way, "B" the other, t / 10.
  EXPECT_EQ(g.objects[0].rotation.z, 6000.0f);
  EXPECT_EQ(g.objects[1].rotation.z, -6000.0f);
  EXPECT_EQ(g.objects[2].rotation.z, 0.0f);

  // 8400 / 26.4 is about 318.18, between the camera keys at 0 and 1000. The eye is taken from the
  // engine's own function, so the test checks that the frame uses it, not how it is interpolated.
  const float frame = static_cast<float>(8400 / 26.4);
  _VNT_VECTOR eye, target;
  CameraAtFrame(g, frame, eye, target);

  Expect e;
  // ClearScreen; lighting off.
  e("glClearColor", {0, 0, 0, 0});
  e("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
  e("glClear", {GL_STENCIL_BUFFER_BIT});
  e("glDisable", {GL_LIGHTING});
  // RenderScene(gears, 8400 / 26.4): projection and camera.
  e("glEnable", {GL_DEPTH_TEST});
  e("glMatrixMode", {GL_TEXTURE});
  e("glLoadIdentity");
  e("glMatrixMode", {GL_PROJECTION});
  e("glLoadIdentity");
  e("gluPerspective", {static_cast<double>(g.camerafov) * 180.0 / std::numbers::pi, 4.0 / 3.0, g.cameranear,
                       g.camerafar});
  e("glMatrixMode", {GL_MODELVIEW});
  e("glLoadIdentity");
  e("gluLookAt", {eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 0, 1});
  // The eight lights.
  e("glEnable", {GL_LIGHT0});
  // Array arguments are recorded as 0, so the light's colours and position are not compared, only
  // that they are set and in which order.
  e("glLightfv", {GL_LIGHT0, GL_AMBIENT, 0});
  e("glLightfv", {GL_LIGHT0, GL_DIFFUSE, 0});
  e("glLightfv", {GL_LIGHT0, GL_SPECULAR, 0});
  e("glLightf", {GL_LIGHT0, GL_SPOT_CUTOFF, 180});
  // GL transforms a light position by the modelview matrix of that moment, so this has to follow
  // gluLookAt for the light to stay fixed in the world.
  e("glLightfv", {GL_LIGHT0, GL_POSITION, 0});
  for (int i = 1; i < 8; ++i) e("glDisable", {static_cast<double>(GL_LIGHT0 + i)});
  e("glDisable", {GL_BLEND});
  e("glDepthMask", {GL_TRUE});
  e("glDisable", {GL_LIGHTING});
  e("glColor3f", {1, 1, 1});

  // Reads the loaded scene instead of constants, because buffer names and rotations are known only
  // after loading and after the timeline has run.
  auto draw = [&](int32_t i) {
    const _VNT_OBJECT& o = g.objects[i];
    const _VNT_MATERIAL& m = g.materials[o.material];
    e("glDisable", {GL_FOG});
    e("glMatrixMode", {GL_MODELVIEW});
    e("glPushMatrix");
    e("glTranslatef", {o.pivot.x, o.pivot.y, o.pivot.z});
    e("glRotatef", {o.rotation.x, 1, 0, 0});
    e("glRotatef", {o.rotation.y, 0, 1, 0});
    e("glRotatef", {o.rotation.z, 0, 0, 1});
    // Together with the first translation this turns the object about its pivot. Negating a zero
    // component gives -0, which is printed as "-0", so the engine must negate as well to match.
    e("glTranslatef", {-o.pivot.x, -o.pivot.y, -o.pivot.z});
    e("glTranslatef", {0, 0, 0});
    e("glScalef", {1, 1, 1});
    if (o.backfacecull) {
      e("glEnable", {GL_CULL_FACE});
      e("glCullFace", {GL_BACK});
    } else {
      e("glDisable", {GL_CULL_FACE});
    }
    e(m.receivelight ? "glEnable" : "glDisable", {GL_LIGHTING});
    e("glDisable", {GL_TEXTURE_2D});
    e("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT, 0});
    e("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 0});
    e("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR, 0});
    e("glShadeModel", {GL_SMOOTH});
    e("glMateriali", {GL_FRONT_AND_BACK, GL_SHININESS, static_cast<double>(m.shine)});
    e("glMatrixMode", {GL_TEXTURE});
    e("glLoadIdentity");
    e("glScalef", {1, 1, 1});
    e("glTranslatef", {0, 0, 0});
    e("glEnableClientState", {GL_VERTEX_ARRAY});
    e("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, static_cast<double>(o.vertexbuffer)});
    // The final 0 is an offset into the buffer bound just before, so the binding has to come
    // first.
    e("glVertexPointer", {3, GL_FLOAT, 12, 0});
    if (o.hasnormals) {
      e("glEnableClientState", {GL_NORMAL_ARRAY});
      e("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, static_cast<double>(o.normalbuffer)});
      e("glNormalPointer", {GL_FLOAT, 12, 0});
    }
    e("glColor4f", {m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha});
    e("glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<double>(o.indexbuffer)});
    e("glDrawElements", {GL_TRIANGLES, 3.0 * o.facecount, GL_UNSIGNED_INT, 0});
    e("glDisableClientState", {GL_VERTEX_ARRAY});
    if (o.hasnormals) e("glDisableClientState", {GL_NORMAL_ARRAY});
    // Depends on the mesh alone: it is expected even though these untextured draws enable no
    // texture coordinate array.
    if (o.hasuv) e("glDisableClientState", {GL_TEXTURE_COORD_ARRAY});
    e("glMatrixMode", {GL_MODELVIEW});
    e("glPopMatrix");
    e("glDisable", {GL_FOG});
  };
  // Pass 0: GEAJ1 (opaque), GEAB2 (alpha test, additive, read-only depth,
  // LEQUAL); pass 1: GE.
  e("glDisable", {GL_ALPHA_TEST});
  e("glDisable", {GL_BLEND});
  e("glDepthMask", {GL_TRUE});
  e("glEnable", {GL_DEPTH_TEST});
  e("glDepthFunc", {GL_LESS});
  draw(0);
  e("glEnable", {GL_ALPHA_TEST});
  e("glAlphaFunc", {GL_GREATER, 0.5});
  e("glEnable", {GL_BLEND});
  e("glBlendFunc", {GL_ONE, GL_ONE});
  e("glDepthMask", {GL_FALSE});
  e("glEnable", {GL_DEPTH_TEST});
  // LESS is set first and the material's own function then replaces it, so both calls belong to
  // the sequence and LEQUAL is in force for the draw.
  e("glDepthFunc", {GL_LESS});
  e("glDepthFunc", {GL_LEQUAL});
  draw(1);
  e("glDisable", {GL_ALPHA_TEST});
  e("glDisable", {GL_BLEND});
  e("glDepthMask", {GL_TRUE});
  e("glEnable", {GL_DEPTH_TEST});
  e("glDepthFunc", {GL_LESS});
  draw(2);
  e("glDisable", {GL_ALPHA_TEST});
  e("glDepthMask", {GL_TRUE});
  e("glDisable", {GL_CLIP_PLANE0});
  // Post-scene reset, the overlays, the end-of-frame reset, the counter.
  e("glDisable", {GL_LIGHTING});
  e("glMatrixMode", {GL_TEXTURE});
  e("glLoadIdentity");
  e("glDepthFunc", {GL_LEQUAL});
  // This overlay receives the same frame number as the scene, about 318.18, whereas the counter
  // gets the show time in milliseconds.
  e("overlay zentra06", {frame});
  e("overlay hitflash", {500});
  e("glDisable", {GL_DEPTH_TEST});
  e("glMatrixMode", {GL_PROJECTION});
  e("glLoadIdentity");
  e("glMatrixMode", {GL_MODELVIEW});
  e("glLoadIdentity");
  e("glEnable", {GL_TEXTURE_2D});
  e("glDisable", {GL_LIGHTING});
  e("glColor3f", {1, 1, 1});
  e("counter", {60000});

  const std::vector<std::string> got = Recorded();
  // Stops the test on a length mismatch, since the loop indexes both lists with one counter.
  ASSERT_EQ(got.size(), e.calls.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], e.calls[i]) << "call " << i;
  EXPECT_EQ(ObjectCount, 0);  // zeroed by the end of the frame
  // The scene was loaded into the global Show, which outlives this test; g refers to it and must
  // not be used afterwards.
  FreeScene(Show.gears);
}

}  // namespace
