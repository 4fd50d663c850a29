// The parts of qel-view that qel-render's turntable shares and the tests
// reach: reading a scene or model into a drawable scene, the orbit camera, the
// view's drawing (scene, wireframe, lights off, ground grid, status text, and
// qel-view's own looks: background, axes, camera light, the picked object's
// outline), picking, rotation tracks, and the reload of watched or dropped
// files.
//
//   ViewSource src{"robot.glb", "look.txt", ""};
//   std::unique_ptr<ViewScene> v = ViewReadScene(src);   // no GL; InputError
//   ... open the window ...
//   ViewUpload(*v, src);                                 // buffers, textures
//   ViewSettings s;  s.orbit = true;  s.camera = ViewFirstOrbit(*v);
//   ViewDraw(*v, frame, s);
//
// A scene file (".vnt") is read as the show reads it; a glTF 2.0 or OBJ model
// goes through the importer and the scene writer into memory and is read
// back the same way (nothing is written to disk), its images decoded from
// memory. The configuration text, when given, is applied over the scene
// before the upload; a line of it that cannot be applied as written (a name
// that matches nothing, a value that is not a number, ...) refuses the text
// (ViewConfigRefused) unless the source asks for the lenient reading, which
// applies it the format's way and keeps the reports as warnings. A scene
// file's textures come from the source's folder, or else from a "textures"
// folder beside the file or one level up (as in the show's folder, where the
// scenes are in data/), whichever holds more of the images the scene names.
//
// The orbit camera turns about a target with the world's +Z up: the eye sits
// at distance d in the direction (cos p cos y, cos p sin y, sin p). The
// engine's render passes take their camera from the scene's tracks, so the
// orbit camera reaches them as a copy of the scene record whose camera tracks
// are one key each (the copy shares every array of the scene).
#pragma once

#include "InputError.h"
#include "vector.h"
#include "vnt_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The engine's box (non-finite points left out) with the viewer's centre
// and size, in double precision.
struct ViewBox : VecBox {
  _VNT_VECTOR Centre() const;
  // Half the diagonal; 5 for an empty box (the grid of an empty scene), never
  // below a millionth of the box's distance from the origin (so a point has a
  // size).
  double Radius() const;
};

// Everything the visible objects cover: their vertices at every key of their
// position tracks.
ViewBox SceneBox(const _VNT_SCENE& scene);

struct OrbitCamera {
  _VNT_VECTOR target{0, 0, 0};
  double yaw = -1.0471975511965976;  // radians about +Z; -pi/2 looks from -Y (the front)
  double pitch = 0.4363323129985824; // radians above the ground plane
  double distance = 10.0;
};
inline constexpr double kOrbitPitchLimit = 1.5690308719637473;  // 89.9 degrees

_VNT_VECTOR OrbitEye(const OrbitCamera& camera);
// The camera whose eye is `eye`, looking at `target`.
OrbitCamera OrbitLookingFrom(const _VNT_VECTOR& eye, const _VNT_VECTOR& target);
// Same direction, target the box's centre, distance such that the box's
// bounding sphere fills the view of vertical field `fov` (radians) in a
// picture of width / height `aspect` (the horizontal field where that is the
// narrower).
OrbitCamera FrameAll(const OrbitCamera& direction, const ViewBox& box, double fov, double aspect = 4.0 / 3.0);
// Mouse moves in window pixels: turning (0.5 degree a pixel), panning (the
// target follows the pointer in the plane through it), zooming (wheel steps,
// 15 % each, kept within 1/10000 to 10000 times `size`).
void OrbitTurn(OrbitCamera& camera, double dx, double dy);
void OrbitPan(OrbitCamera& camera, double dx, double dy, double fov);
void OrbitZoom(OrbitCamera& camera, double steps, double size);
// The views of keys 1, 3 and 7: front (from -Y), right (from +X), top.
enum class OrbitSide { Front, Right, Top };
void OrbitLookFrom(OrbitCamera& camera, OrbitSide side);
// Frame k of n of one turn about the target, starting at `first`.
OrbitCamera TurntableCamera(const OrbitCamera& first, int64_t k, int64_t n);

// ---- scenes ----------------------------------------------------------------
struct ViewSource {
  std::string file;      // .vnt, .gltf, .glb or .obj
  std::string config;    // configuration text applied over the scene; empty: none
  std::string textures;  // texture folder of a .vnt; empty: found (ViewTextureFolder)
  bool lenient_config = false;  // lines not applicable as written: warnings, not a refusal
};

// The configuration text has lines that cannot be applied as written: one
// message a line ("look.cfg: line 3: no material is named ...").
struct ViewConfigRefused : InputError {
  std::vector<std::string> lines;
  ViewConfigRefused(const std::string& config, std::vector<std::string> reports);
};

struct ViewImage {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct ViewScene {
  _VNT_SCENE scene{};
  ViewBox box;
  std::vector<ViewImage> images;    // a model's images until the upload
  std::vector<uint32_t> textures;   // a model's GL textures
  std::vector<uint8_t> wireframe;   // the objects' own wireframe flags
  std::vector<std::string> config_warnings;  // lenient reading: the lines not applied as written
  std::string texture_folder;                // where a scene file's images were looked for
  std::vector<std::string> missing_textures; // images named but not loaded (after the upload)
  bool model = false;
  bool uploaded = false;
  int32_t last_frame = 0;           // largest key frame of any track
  int64_t triangles = 0;
  ViewScene() = default;
  ViewScene(const ViewScene&) = delete;
  ViewScene& operator=(const ViewScene&) = delete;
  ~ViewScene();
};

bool ViewIsModel(std::string_view file);
// Reads the scene or model and applies the configuration text; no GL call.
// Throws InputError naming the file that cannot be read (std::bad_alloc when
// memory runs out).
std::unique_ptr<ViewScene> ViewReadScene(const ViewSource& source);
// The buffer objects and textures (needs the GL context).
void ViewUpload(ViewScene& view, const ViewSource& source);
// The folder a scene file's images are read from: the source's own, else
// "textures" beside the file or one level up, whichever holds more of the
// images `scene` names (beside it when they tie or neither exists).
std::string ViewTextureFolder(const ViewSource& source, const _VNT_SCENE& scene);

// The whole reload of a watched source: a new scene is read and uploaded;
// when that works it replaces `current` (the old one is released) and the
// result is empty; otherwise `current` stays and the result is the message,
// one line or, for a refused configuration text, one line per report (each
// also written as a log line).
std::string ViewReload(std::unique_ptr<ViewScene>& current, const ViewSource& source);

// What identifies a version of a file for the watch: -1 fields when absent.
struct FileStamp {
  int64_t mtime_ns = -1, size = -1, inode = -1, ctime_ns = -1;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// ---- drawing ---------------------------------------------------------------
enum class WireMode : uint8_t { Off, Over, Only };

struct ViewColour {
  float r = 0, g = 0, b = 0;
  bool operator==(const ViewColour&) const = default;
};
// The background: a vertical gradient from `top` to `bottom` (one colour
// when they are equal).
struct ViewBackground {
  ViewColour top, bottom;
};
// qel-view's own: dark blue-grey above to near black below.
inline constexpr ViewBackground kViewGradient{{0.34f, 0.38f, 0.44f}, {0.07f, 0.075f, 0.09f}};

// "#rrggbb", "rrggbb" or one of black, white, grey; "COLOUR1,COLOUR2" for a
// gradient from COLOUR1 above to COLOUR2 below. False when the text is none
// of these.
bool ParseViewColour(std::string_view text, ViewColour& colour);
bool ParseViewBackground(std::string_view text, ViewBackground& background);
// "WxH" with each side from 1 to 16384. False for anything else.
bool ParseViewSize(std::string_view text, int& width, int& height);

struct ViewSettings {
  bool orbit = false;     // the orbit camera instead of the scene's own
  OrbitCamera camera;
  WireMode wire = WireMode::Off;
  bool lights = true;     // off: every material drawn unlit
  bool grid = true;
  // The looks of qel-view, off for the turntable: the background (black
  // when absent), the axes in the top right corner, a light at the eye for
  // scenes without lights of their own (ViewNeedsCameraLight), the picked
  // object's edges drawn over the picture (-1: none).
  bool has_background = false;
  ViewBackground background;
  bool gizmo = false;
  bool camera_light = false;
  int32_t highlight = -1;
};

// True for a scene with no light enabled, or a model whose one light is the
// importer's default.
bool ViewNeedsCameraLight(const ViewScene& view);

// Vertical field of view the scene asks for (radians), 45 degrees when it
// asks for none that makes sense.
double ViewFov(const _VNT_SCENE& scene);
bool ViewHasCamera(const _VNT_SCENE& scene);
// Where the orbit camera starts: the whole scene framed from where the
// scene's camera stands at frame 0 (from the front, right and above when
// there is no camera).
OrbitCamera ViewFirstOrbit(const ViewScene& view);

// Zeroes the statistics counters, clears the frame buffer and draws the
// scene at `frame`, then the grid.
void ViewDraw(ViewScene& view, float frame, const ViewSettings& settings);
// PickObject at window pixel (x, y), y downwards: the 0-based object index,
// -1 for none.
int32_t ViewPick(ViewScene& view, float frame, const ViewSettings& settings, int x, int y);

// Text over the picture (the bitmap font at twice its size, white on a dark
// band): `top` lines from the top, `message` at the bottom, its last line
// lowest (at most eight lines), in red, or in amber for a warning.
void ViewDrawText(const std::vector<std::string>& top, const std::string& message, bool warning = false);
// The status line of textures not found, "" when every one was.
std::string ViewTexturesLine(const ViewScene& view);

// The status line: file, frame, counts, frames per second.
std::string ViewStatusLine(std::string_view file, float frame, int32_t last_frame, int32_t objects,
                           int64_t triangles, int fps, bool paused);
// What the status says about object `index` (name, material, triangles,
// size in the model's units).
std::string ViewObjectLine(const _VNT_SCENE& scene, int32_t index);
// A box's extent in the model's units: "size 4 x 2 x 2" (three significant
// digits), "size 0" for an empty box.
std::string ViewSizeText(const ViewBox& box);
// The box of object `index` (its vertices at every key of its position track).
ViewBox ViewObjectBox(const _VNT_SCENE& scene, int32_t index);

// Text over the whole picture: `lines` in a dark panel in the middle (the
// key list of H).
void ViewDrawPanel(const std::vector<std::string>& lines);

// Writes the current frame buffer (the picture's size) as a PNG; false when it cannot.
bool ViewWritePng(const std::string& path);
// The same from a multisampled window: its samples resolved first (a blit
// into a framebuffer object of the picture's size; reading the window's
// pixels straight gives one sample each).
bool ViewWriteResolvedPng(const std::string& path);

// ---- rotation and scale tracks ---------------------------------------------
// An imported model's rotation and scale tracks turn and scale its objects:
// the engine draws position tracks only, so before each frame the viewer sets
// every object with a rotation track to its rotation at `frame` (the track's
// quaternion, linear between keys and normalised, as the engine's Euler
// angles about the object's pivot) and every object with a scale track to its
// scale at `frame` (`animscale`, linear between keys). Objects without one
// keep their own angles and size.
void ViewApplyRotations(ViewScene& view, float frame);
// The quaternion (w, x, y, z) as the engine's angles (degrees about X, Y and
// Z, applied X first in the product).
_VNT_VECTOR ViewQuatAngles(double w, double x, double y, double z);

// ---- dropped files ---------------------------------------------------------
// The file of an SDL_DROPFILE event (its text freed), empty for any other
// event.
union SDL_Event;
std::string ViewDroppedFile(SDL_Event& event);
// Opens `file` as if it alone were named on the command line (no
// configuration text, textures found beside it): on success `current` and
// `source` are the new ones and the result is empty; otherwise both stay
// and the result is the message (ViewReload's).
std::string ViewOpenFile(std::unique_ptr<ViewScene>& current, ViewSource& source, const std::string& file);
