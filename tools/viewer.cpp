// Scene viewer parts: camera, loading, drawing. See viewer.h.
#include "viewer.h"

#include "Base.h"
#include "GL.h"
#include "GLU.h"
#include "InputError.h"
#include "anim.h"
#include "draw_common.h"
#include "font.h"
#include "import.h"
#include "render.h"
#include "scene.h"
#include "scene_config.h"
#include "settings.h"
#include "texture.h"
#include "window.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <numbers>

namespace fs = std::filesystem;

namespace {

// Turns a scene or model file into something that can be looked at, picked and saved as a picture.
// ViewReadScene fills a ViewScene in memory and ViewUpload then gives it GL textures; ViewReload
// runs both and swaps the result in only when neither throws. For each picture ViewApplyRotations
// poses a model's objects, then ViewDraw builds a ViewRecord from the orbit or the scene's camera,
// renders it and adds the grid, highlight and gizmo. Drawing and picking share state through
// globals such as CameraEye, CameraTarget, PickX and PickY, so the overlays have to follow the
// render passes.
constexpr double kPi = std::numbers::pi;

_VNT_VECTOR vec(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// The same vector in double precision, for the camera's arithmetic.
struct D3 {
  double x, y, z;
};
D3 d3(const _VNT_VECTOR& v) { return {double(v.x), double(v.y), double(v.z)}; }

bool finite(const _VNT_VECTOR& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Objects the render passes can draw: their arrays are present.
bool drawable(const _VNT_OBJECT& o) { return o.vertices && o.vertexcount > 0 && o.faces && o.facecount > 0; }

}  // namespace

// ---- boxes and the orbit camera ----------------------------------------------------

_VNT_VECTOR ViewBox::Centre() const {
  // The midpoint is taken in double, where the sum of two large floats cannot overflow.
  const D3 a = d3(lo), b = d3(hi);
  return vec((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
}

// Half the box's diagonal, so a box of 2 x 2 x 1 gives 1.5. An empty box counts as 5. The result
// is never zero: a single point 1000 units from the origin gives 0.001, which keeps FrameAll's
// distance and the logarithm in grid_for usable. A diagonal that is not finite gives 1.
double ViewBox::Radius() const {
  if (!any) return 5.0;
  const D3 a = d3(lo), b = d3(hi);
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double r = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
  const D3 c = d3(Centre());
  const double far = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  const double floor = std::max(far * 1e-6, 1e-6);
  return std::isfinite(r) ? std::max(r, floor) : 1.0;
}

// Hidden and undrawable objects do not widen the box, so they do not affect the framing, the grid
// or the clip planes derived from it. The key count is forced to 0 unless the track pointer is set
// and its count is positive, so a null track is never paired with a length.
ViewBox SceneBox(const _VNT_SCENE& scene) {
  ViewBox box;
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    if (!o.visible || !drawable(o)) continue;
    const size_t keys = o.poskeys && o.poskeycount > 0 ? static_cast<size_t>(o.poskeycount) : 0;
    VecBoxAddTrack(box, {o.vertices, static_cast<size_t>(o.vertexcount)}, {o.poskeys, keys});
  }
  return box;
}

// Spherical coordinates about the target with Z up: yaw turns from +X towards +Y, pitch lifts the
// eye above the XY plane. With the target at the origin, distance 10, yaw -90 degrees and pitch 0,
// the eye is at (0, -10, 0).
_VNT_VECTOR OrbitEye(const OrbitCamera& c) {
  const double cp = std::cos(c.pitch);
  const D3 t = d3(c.target);
  return vec(t.x + c.distance * cp * std::cos(c.yaw), t.y + c.distance * cp * std::sin(c.yaw),
             t.z + c.distance * std::sin(c.pitch));
}

// The inverse of OrbitEye. An eye at (3, 0, 4) looking at the origin gives distance 5, yaw 0 and a
// pitch of asin(0.8), about 53 degrees, before the limit. Because the pitch is clamped, an eye
// almost straight above the target is not reproduced exactly.
OrbitCamera OrbitLookingFrom(const _VNT_VECTOR& eye, const _VNT_VECTOR& target) {
  OrbitCamera c;
  c.target = target;
  const D3 e = d3(eye), t = d3(target);
  const double x = e.x - t.x, y = e.y - t.y, z = e.z - t.z;
  const double d = std::sqrt(x * x + y * y + z * z);
  // Written as !(d > 0) so that NaN is caught along with zero. With no usable direction the
  // default orbit is returned, already aimed at the target.
  if (!(d > 0) || !std::isfinite(d)) return c;
  c.distance = d;
  // Straight above or below the target there is no heading to measure, so the default yaw stays.
  c.yaw = (x == 0 && y == 0) ? c.yaw : std::atan2(y, x);
  c.pitch = std::clamp(std::asin(std::clamp(z / d, -1.0, 1.0)), -kOrbitPitchLimit, kOrbitPitchLimit);
  return c;
}

// Keeps the yaw and pitch of `direction` and replaces its target and distance. The sine is used,
// not the tangent, because the sides of the field must touch a sphere rather than a flat disc:
// radius 2 in a 60 degree field gives 1.05 * 2 / sin(30 degrees) = 4.2, with five percent to
// spare.
OrbitCamera FrameAll(const OrbitCamera& direction, const ViewBox& box, double fov, double aspect) {
  OrbitCamera c = direction;
  c.target = box.Centre();
  // The bounding sphere inside the narrower field: the vertical one unless
  // the picture is taller than wide.
  const double across = aspect < 1 && aspect > 0 ? 2 * std::atan(std::tan(fov / 2) * aspect) : fov;
  c.distance = 1.05 * box.Radius() / std::sin(across / 2);
  return c;
}

// Half a degree per pixel, so 720 pixels make a full turn. The yaw is wrapped to -pi..pi and
// cannot grow over a long session, while the pitch stops at its limit so that the view never flips
// over the pole.
void OrbitTurn(OrbitCamera& c, double dx, double dy) {
  constexpr double kPerPixel = kPi / 360;
  c.yaw = std::remainder(c.yaw - dx * kPerPixel, 2 * kPi);
  c.pitch = std::clamp(c.pitch + dy * kPerPixel, -kOrbitPitchLimit, kOrbitPitchLimit);
}

// Moves the target against the drag, so the scene follows the pointer: with dx to the right and dy
// downwards, the target goes left and up. At distance 10 with a 90 degree field and 600 pixels of
// height, one pixel is 2 * 10 * 1 / 600, about 0.033 units.
void OrbitPan(OrbitCamera& c, double dx, double dy, double fov) {
  // One pixel at the target's distance, the picture PictureHeight() pixels high.
  const double s = 2 * c.distance * std::tan(fov / 2) / PictureHeight();
  // The camera's right (rx, ry) and up (ux, uy, uz) directions, derived from the same yaw and
  // pitch as OrbitEye. Right is always level, so only dy changes the target's height.
  const double rx = -std::sin(c.yaw), ry = std::cos(c.yaw);
  const double ux = -std::sin(c.pitch) * std::cos(c.yaw), uy = -std::sin(c.pitch) * std::sin(c.yaw),
               uz = std::cos(c.pitch);
  const D3 t = d3(c.target);
  c.target = vec(t.x - s * (dx * rx - dy * ux), t.y - s * (dx * ry - dy * uy), t.z + s * dy * uz);
}

// Each positive step brings the eye 15 percent closer, from 10 to 8.5, and a negative step undoes
// it. `size` sets the scale of the limits and must not be negative, as std::clamp needs its lower
// bound to be no greater than its upper one.
void OrbitZoom(OrbitCamera& c, double steps, double size) {
  c.distance = std::clamp(c.distance * std::pow(0.85, steps), size * 1e-4, size * 1e4);
}

// Front puts the eye on the -Y side and Right on the +X side. Top uses the pitch limit as the
// other orbit functions do, since at a full 90 degrees the view would run along the Z axis that
// serves as the up vector. Target and distance stay as they are.
void OrbitLookFrom(OrbitCamera& c, OrbitSide side) {
  switch (side) {
    case OrbitSide::Front: c.yaw = -kPi / 2; c.pitch = 0; break;
    case OrbitSide::Right: c.yaw = 0; c.pitch = 0; break;
    case OrbitSide::Top: c.yaw = -kPi / 2; c.pitch = kOrbitPitchLimit; break;
  }
}

// Picture k of n in one full turn. With n = 4 the yaw goes up by 0, 90, 180 and 270 degrees, and k
// = 4 is the first view again, so a loop of pictures 0 to n - 1 closes without showing one view
// twice. With n of 0 or less the camera is returned unchanged.
OrbitCamera TurntableCamera(const OrbitCamera& first, int64_t k, int64_t n) {
  OrbitCamera c = first;
  if (n > 0) c.yaw = first.yaw + 2 * kPi * static_cast<double>(k % n) / static_cast<double>(n);
  return c;
}

// ---- scenes --------------------------------------------------------------------------

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes the maximum instead of the final entry, so the keys need not be in order. A null or empty
// track gives 0.
int32_t last_key(const _VNT_KEYVECTOR* keys, int32_t n) {
  int32_t last = 0;
  for (int32_t i = 0; keys && i < n; ++i) last = std::max(last, keys[i].frame);
  return last;
}

// A model: imported, written as a scene image in memory and read back as a
// scene file is, so that the scene owns its arrays as a loaded one does.
void read_model(ViewScene& v, const std::string& file) {
  ImportResult r = ImportModelFile(file, ImportOptions{});
  for (const std::string& w : r.warnings) LOG("qel-view: " + file + ": " + w);
  const std::vector<uint8_t> bytes = SaveSceneBytes(r.scene, true);
  SceneMemoryInput in(bytes, file);
  ReadScene(v.scene, in);
  // The error is thrown again with the model's file name in it, keeping the position and the
  // reason.
  try {
    PrepareScene(v.scene);
  } catch (const InputError& e) {
    throw InputError(file, e.position, e.reason);
  }
  // The images stay encoded here; decoding waits for ViewUpload, which makes the GL textures.
  for (ImportImage& im : r.images) v.images.push_back({std::move(im.name), std::move(im.bytes)});
  v.model = true;
}

// One image from memory as a mip-mapped texture; 0 when it cannot be decoded.
uint32_t model_texture(const ViewImage& image, uint8_t& bits) {
  // stb_image takes the length as an int, so a larger buffer is cut to what an int can hold.
  const auto size = static_cast<int>(std::min<size_t>(image.bytes.size(), INT32_MAX));
  int w = 0, h = 0, n = 0;
  // Only the header is read at this point, so an image with sides out of range is turned away
  // before memory for its pixels is allocated.
  if (!stbi_info_from_memory(image.bytes.data(), size, &w, &h, &n) || w < 1 || h < 1 || w > TX_MAX_SIDE ||
      h > TX_MAX_SIDE)
    return 0;
  // Grey with alpha (2 channels) and RGBA (4) become four channels; grey (1) and RGB (3) become
  // three. stb_image converts the pixels to the count asked for.
  const int channels = (n == 2 || n == 4) ? 4 : 3;
  unsigned char* px = stbi_load_from_memory(image.bytes.data(), size, &w, &h, &n, channels);
  if (!px) return 0;
  txBitmap bitmap{};
  bitmap.TYP = TX_TYPE_RGB;
  bitmap.SUBTYPE = channels == 4 ? 1 : 0;
  bitmap.WIDTH = w;
  bitmap.HEIGHT = h;
  bitmap.BPP = channels * 8;
  bitmap.MIPMAP = 1;
  // The bitmap only borrows `px`, which remains owned by this function and is freed after
  // UploadTexture.
  bitmap.IMAGE[0] = px;
  bitmap.IMAGESIZE[0] = w * h * channels;
  uint32_t texture = 0;
  GLGENTEXTURES(1, &texture);
  // Filters belong to the bound texture object, so the bind has to come before them and before the
  // upload.
  GLBINDTEXTURE(GL_TEXTURE_2D, texture);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLTEXPARAMETERI(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  UploadTexture(bitmap, false);
  stbi_image_free(px);
  // Written only on success, so after a failure the caller's starting value of 24 stands.
  bits = static_cast<uint8_t>(channels * 8);
  return texture;
}

// Every image file a scene's materials and emitters name, with the texture
// each got (0 before the upload, or when it could not be loaded).
struct NamedTexture {
  std::string name;
  int32_t texture;
};

// Names are not made unique: a file named by two materials appears twice, which ViewTextureFolder
// counts as two uses and ViewUpload filters out. A textured material naming $framebuffer$.jpg adds
// no entry for that name, so it is neither looked for on disk nor reported missing.
std::vector<NamedTexture> named_textures(const _VNT_SCENE& s) {
  std::vector<NamedTexture> out;
  for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
    const _VNT_MATERIAL& m = s.materials[i];
    if (m.textured && m.texturename.view() != "$framebuffer$.jpg") out.push_back({std::string(m.texturename.view()), m.texture});
    if (m.envmap) out.push_back({std::string(m.envmaptexture.view()), m.envtexture});
  }
  for (int32_t i = 0; s.objects && i < s.objectcount; ++i) {
    const _VNT_PARTICLEDATA& e = s.objects[i].particle;
    if (e.particleenabled && e.particletexture.len > 0) out.push_back({std::string(e.particletexture.view()), e.particletex});
  }
  return out;
}

// The configuration text over the scene: refused when a line cannot be
// applied as written, unless the reading is lenient (then warnings).
void apply_config(ViewScene& v, const ViewSource& source) {
  std::error_code ec;
  if (fs::is_directory(source.config, ec)) throw InputError(source.config, "", "is a folder, not a text file");
  // All the problems are gathered before deciding, so a refusal lists every line at once. By then
  // the scene may be partly changed, which does no harm because ViewReadScene discards it when
  // this throws.
  std::vector<std::string> reports;
  for (const SceneConfigProblem& p : LoadSceneConfig(v.scene, source.config))
    reports.push_back(SceneConfigProblemText(source.config, p, source.lenient_config));
  if (reports.empty()) return;
  if (!source.lenient_config) throw ViewConfigRefused(source.config, std::move(reports));
  v.config_warnings = std::move(reports);
}

}  // namespace

// The base class is initialised before `lines`, so the count in the message is read before
// `reports` is moved from; moving it any earlier would report 0 lines. One report gives "1 line
// cannot be applied as written", three give "3 lines".
ViewConfigRefused::ViewConfigRefused(const std::string& config, std::vector<std::string> reports)
    : InputError(config, "",
                 std::to_string(reports.size()) + (reports.size() == 1 ? " line" : " lines") +
                     " cannot be applied as written"),
      lines(std::move(reports)) {}

// After an upload the GL context must still be current here. A model's textures are deleted from
// `textures`, which holds each one once, while several materials may carry the same id. A scene
// that was read but never uploaded frees its arrays without touching textures.
ViewScene::~ViewScene() {
  if (uploaded) {
    if (model) {
      if (!textures.empty()) GLDELETETEXTURES(static_cast<GLsizei>(textures.size()), textures.data());
    } else {
      FreeSceneTextures(scene);
    }
  }
  FreeScene(scene);
}

// Decided by the extension alone, in either case: "Robot.GLB" is a model. The file's contents are
// not looked at.
bool ViewIsModel(std::string_view file) {
  const std::string ext = lower(fs::path(file).extension().string());
  return ext == ".gltf" || ext == ".glb" || ext == ".obj";
}

// Loads everything that comes before the textures, and throws InputError rather than returning a
// partial scene. A path that does not exist passes the two checks at the top and is left for the
// loader to report.
std::unique_ptr<ViewScene> ViewReadScene(const ViewSource& source) {
  auto v = std::make_unique<ViewScene>();
  std::error_code ec;
  if (fs::is_directory(source.file, ec)) throw InputError(source.file, "", "is a folder, not a scene file");
  if (fs::is_regular_file(source.file, ec) && fs::file_size(source.file, ec) == 0 && !ec)
    throw InputError(source.file, "", "is empty");
  if (ViewIsModel(source.file))
    read_model(*v, source.file);
  else
    LoadSceneData(v->scene, source.file);
  // Applied before the measuring below, so the box, the last frame and the saved wireframe flags
  // describe the scene as configured.
  if (!source.config.empty()) apply_config(*v, source);
  _VNT_SCENE& s = v->scene;
  v->box = SceneBox(s);
  v->last_frame = std::max(last_key(s.cameraposkeys, s.cameraposcount), last_key(s.cameratargetkeys, s.cameratargetcount));
  for (const _VNT_LIGHT& l : s.lights) v->last_frame = std::max(v->last_frame, last_key(l.poskeys, l.poskeycount));
  for (int32_t i = 0; s.objects && i < s.objectcount; ++i) {
    const _VNT_OBJECT& o = s.objects[i];
    // Stored for every object, undrawable ones included, because RenderFlags looks the flag up by
    // object index.
    v->wireframe.push_back(o.wireframe);
    v->last_frame = std::max(v->last_frame, last_key(o.poskeys, o.poskeycount));
    // Rotation and scale keys extend the length only for models, matching ViewApplyRotations,
    // which plays them only there.
    for (int32_t k = 0; v->model && o.rotkeys && k < o.rotkeycount; ++k)
      v->last_frame = std::max(v->last_frame, o.rotkeys[k].frame);
    if (v->model) v->last_frame = std::max(v->last_frame, last_key(o.scalekeys, o.scalekeycount));
    // Hidden objects are counted too, since drawable() does not look at visibility.
    if (drawable(o)) v->triangles += o.facecount;
  }
  return v;
}

// Call once per scene, after ViewReadScene and with a GL context current. Scene files load their
// textures from a folder, whereas models decode the images carried in v.images.
void ViewUpload(ViewScene& v, const ViewSource& source) {
  UploadScene(v.scene);
  // Set before any texture is loaded, so that if a later step throws, the destructor still
  // releases the textures made so far.
  v.uploaded = true;
  _VNT_SCENE& s = v.scene;
  if (!v.model) {
    v.texture_folder = ViewTextureFolder(source, s);
    LoadSceneTextures(s, v.texture_folder);
    for (const NamedTexture& t : named_textures(s))
      if (t.texture == 0 && std::find(v.missing_textures.begin(), v.missing_textures.end(), t.name) ==
                                v.missing_textures.end())
        v.missing_textures.push_back(t.name);
    return;
  }
  // One texture per image, shared by the materials naming it.
  std::vector<uint32_t> by_image(v.images.size(), 0);
  std::vector<uint8_t> bits(v.images.size(), 24);
  // Kept apart from by_image because 0 there also means a failed decode. Without it, an image that
  // cannot be decoded would be tried and logged again for each material naming it.
  std::vector<bool> tried(v.images.size(), false);
  for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
    _VNT_MATERIAL& m = s.materials[i];
    // Cleared first, so a material whose name matches no image ends up without a texture.
    m.texture = 0;
    if (!m.textured) continue;
    for (size_t k = 0; k < v.images.size(); ++k) {
      if (v.images[k].name != m.texturename.view()) continue;
      if (!tried[k]) {
        tried[k] = true;
        by_image[k] = model_texture(v.images[k], bits[k]);
        if (by_image[k]) v.textures.push_back(by_image[k]);
        else LOG("qel-view: " + source.file + ": the image " + v.images[k].name + " cannot be decoded");
      }
      m.texture = static_cast<int32_t>(by_image[k]);
      m.texturebits = bits[k];
      break;
    }
  }
  // The encoded bytes are no longer needed once the textures exist.
  v.images.clear();
}

// A folder given by the user wins outright. Otherwise, for a/b/scene the choice is between
// a/b/textures and a/textures, whichever holds more of the named files.
std::string ViewTextureFolder(const ViewSource& source, const _VNT_SCENE& scene) {
  if (!source.textures.empty()) return source.textures;
  const fs::path dir = fs::path(source.file).parent_path();
  const fs::path candidates[] = {dir / "textures", dir.parent_path() / "textures"};
  const std::vector<NamedTexture> names = named_textures(scene);
  const fs::path* best = &candidates[0];
  size_t most = 0;
  for (const fs::path& c : candidates) {
    std::error_code ec;
    size_t found = 0;
    for (const NamedTexture& t : names) found += fs::is_regular_file(c / t.name, ec);
    // The strict comparison leaves ties, including no files found at all, with the folder beside
    // the scene.
    if (found > most) best = &c, most = found;
  }
  return best->string();
}

// Returns an empty string on success, otherwise the reasons joined by newlines, which ViewDrawText
// splits again. `current` is untouched on failure, so the viewer can go on drawing it.
std::string ViewReload(std::unique_ptr<ViewScene>& current, const ViewSource& source) {
  std::vector<std::string> lines;
  try {
    std::unique_ptr<ViewScene> next = ViewReadScene(source);
    ViewUpload(*next, source);
    // After the swap `next` holds the old scene and frees it on leaving the block. Until then both
    // scenes and their textures exist together.
    current.swap(next);
    return {};
  } catch (const ViewConfigRefused& e) {
    lines = e.lines;
  } catch (const InputError& e) {
    lines = {e.what()};
  } catch (const std::bad_alloc&) {
    lines = {source.file + ": out of memory"};
  }
  std::string message;
  for (const std::string& line : lines) {
    LOG("qel-view: reload failed, keeping the last good version: " + line);
    message += (message.empty() ? "" : "\n") + line;
  }
  return message;
}

// A missing file and an empty path both give the default stamp, so a file that appears or
// disappears also compares as changed. Besides time and size, the inode tells a file renamed over
// the old one, and the change time tells an edit whose modification time was set back.
FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  // Seconds and nanoseconds are joined in one number: 2 s and 5 ns become 2000000005.
  return {int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_ino), int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// ---- options ---------------------------------------------------------------------------

bool ParseViewColour(std::string_view text, ViewColour& colour) {
  // Lowercasing first makes both the names and the hex digits case-insensitive. `colour` is
  // written only when the text is accepted.
  const std::string t = lower(std::string(text));
  if (t == "black") return colour = {0, 0, 0}, true;
  if (t == "white") return colour = {1, 1, 1}, true;
  if (t == "grey" || t == "gray") return colour = {0.5f, 0.5f, 0.5f}, true;
  std::string_view hex = t;
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  // Length and digits are checked before std::stoi runs, so it cannot throw below. "#FF8000" gives
  // 1, 128/255 (about 0.5) and 0.
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  float c[3];
  for (int k = 0; k < 3; ++k) c[k] = static_cast<float>(std::stoi(std::string(hex.substr(2 * k, 2)), nullptr, 16)) / 255.0f;
  colour = {c[0], c[1], c[2]};
  return true;
}

// One colour fills the whole picture; "white,black" runs from white at the top to black at the
// bottom. The result is built in a local, so `background` keeps its value when either half is
// refused. A second comma lands in the bottom colour's text and is refused there.
bool ParseViewBackground(std::string_view text, ViewBackground& background) {
  const size_t comma = text.find(',');
  ViewBackground b;
  if (!ParseViewColour(text.substr(0, comma), b.top)) return false;
  b.bottom = b.top;
  if (comma != std::string_view::npos && !ParseViewColour(text.substr(comma + 1), b.bottom)) return false;
  background = b;
  return true;
}

// Accepts "1280x720" with either case of x. In "800x600x2" the second side is "600x2", which is
// refused for its letter. Both outputs are written only when both sides are valid.
bool ParseViewSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  auto side = [](std::string_view t, int& out) {
    // Five digits at most, so std::stoi cannot overflow before the range is tested.
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoi(std::string(t));
    return out >= 1 && out <= 16384;
  };
  int w = 0, h = 0;
  if (!side(text.substr(0, x), w) || !side(text.substr(x + 1), h)) return false;
  width = w;
  height = h;
  return true;
}

// True when nothing lights the scene, and also for a model whose one enabled light is named
// "default" and has no position keys. `only` ends up as the last enabled light, which is the
// single one where it is used.
bool ViewNeedsCameraLight(const ViewScene& view) {
  int enabled = 0;
  const _VNT_LIGHT* only = nullptr;
  for (const _VNT_LIGHT& l : view.scene.lights)
    if (l.enabled) ++enabled, only = &l;
  return enabled == 0 || (view.model && enabled == 1 && only->name.view() == "default" && only->poskeycount == 0);
}

// ---- drawing ---------------------------------------------------------------------------

double ViewFov(const _VNT_SCENE& scene) {
  // In radians. NaN or a value outside 0.01 to 3.0 falls back to 45 degrees, which keeps the
  // half-angle's sine and tangent in FrameAll and OrbitPan finite and above zero.
  const double f = scene.camerafov;
  return std::isfinite(f) && f >= 0.01 && f <= 3.0 ? f : kPi / 4;
}

bool ViewHasCamera(const _VNT_SCENE& s) {
  return s.cameraposcount > 0 && s.cameratargetcount > 0 && s.cameraposkeys && s.cameratargetkeys;
}

// Takes only the direction from the scene's camera at frame 0; FrameAll then sets a distance that
// shows the whole box. An eye that is not finite, or a scene without a camera, leaves the default
// direction.
OrbitCamera ViewFirstOrbit(const ViewScene& view) {
  OrbitCamera direction;
  if (ViewHasCamera(view.scene)) {
    _VNT_VECTOR eye, target;
    CameraAtFrame(view.scene, 0.0f, eye, target);
    if (finite(eye)) direction = OrbitLookingFrom(eye, view.box.Centre());
  }
  return FrameAll(direction, view.box, ViewFov(view.scene));
}

namespace {

// The ground grid: lines a power of ten apart under the scene (at the
// bottom of its box), about three radii across.
struct Grid {
  double step, x0, y0, z;
  int64_t half;  // lines on each side of the centre line
};

// For a radius of 30 the step is 10 and `half` is ceil(45 / 10) = 5, so 11 lines run each way over
// 100 units. As the step is the power of ten at or below the radius, `half` stays between about 2
// and 15 at any scale.
Grid grid_for(const ViewBox& box) {
  const double r = box.Radius();
  Grid g{};
  g.step = std::pow(10.0, std::floor(std::log10(r)));
  g.half = static_cast<int64_t>(std::ceil(1.5 * r / g.step));
  const D3 c = d3(box.Centre());
  // The centre is rounded to a multiple of the step, so grid lines fall on round world coordinates
  // instead of on the box's exact middle.
  g.x0 = std::round(c.x / g.step) * g.step;
  g.y0 = std::round(c.y / g.step) * g.step;
  g.z = box.any ? double(box.lo.z) : 0.0;
  return g;
}

// The states the grid and the overlays draw in: no lighting, texture, fog,
// culling, alpha test or blend.
void plain_state() {
  // The depth test is left alone here; each caller sets it to suit what it draws.
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_TEXTURE_2D);
  GLDISABLE(GL_FOG);
  GLDISABLE(GL_CULL_FACE);
  GLDISABLE(GL_ALPHA_TEST);
  GLDISABLE(GL_BLEND);
}

// Loads no camera of its own and draws with the matrices the render passes left, so it must come
// straight after them. With the depth test on, scene objects in front hide the grid.
void draw_grid(const Grid& g) {
  plain_state();
  GLENABLE(GL_DEPTH_TEST);
  GLDEPTHFUNC(GL_LEQUAL);
  GLDEPTHMASK(GL_TRUE);
  GLLINEWIDTH(1.0f);
  GLMATRIXMODE(GL_MODELVIEW);
  const double e = static_cast<double>(g.half) * g.step;
  GLBEGIN(GL_LINES);
  for (int64_t i = -g.half; i <= g.half; ++i) {
    const float grey = i == 0 ? 0.55f : 0.3f;
    GLCOLOR3F(grey, grey, grey);
    const double o = static_cast<double>(i) * g.step;
    GLVERTEX3F(static_cast<float>(g.x0 + o), static_cast<float>(g.y0 - e), static_cast<float>(g.z));
    GLVERTEX3F(static_cast<float>(g.x0 + o), static_cast<float>(g.y0 + e), static_cast<float>(g.z));
    GLVERTEX3F(static_cast<float>(g.x0 - e), static_cast<float>(g.y0 + o), static_cast<float>(g.z));
    GLVERTEX3F(static_cast<float>(g.x0 + e), static_cast<float>(g.y0 + o), static_cast<float>(g.z));
  }
  GLEND();
}

// The record the render passes get: the scene itself, or with the orbit
// camera a copy whose camera tracks are one key each and whose near and far
// planes hold the scene and the grid.
struct ViewRecord {
  _VNT_SCENE scene;
  // make_record points the scene's camera tracks at these members, so a filled record must not be
  // copied or moved: the copy would still point into the first one.
  _VNT_KEYVECTOR eye{}, target{};
};

// A light at the eye in place of the scene's own (camera_light).
void light_at_eye(_VNT_SCENE& s, const _VNT_VECTOR& eye) {
  // Works on the record's own lights, so the loaded scene keeps its lighting. Slot 0 is reused,
  // and its track is cleared so that nothing moves the light away from the eye.
  for (_VNT_LIGHT& l : s.lights) l.enabled = 0;
  _VNT_LIGHT& l = s.lights[0];
  l.enabled = 1;
  l.pos = eye;
  l.poskeycount = 0;
  l.poskeys = nullptr;
  l.ambient = {0.25f, 0.25f, 0.25f};
  l.diffuse = {0.85f, 0.85f, 0.85f};
  l.specular = {0.35f, 0.35f, 0.35f};
}

// The orbit camera is also used when the settings ask for the scene's camera but there is none.
// The scene's own camera keeps its field of view and clip planes.
void make_record(ViewRecord& r, const ViewScene& view, const ViewSettings& settings, float frame) {
  // The object and material arrays stay shared with the view, which RenderFlags depends on: it
  // changes view.scene and the passes read r.scene.
  r.scene = view.scene;
  if (settings.camera_light && ViewNeedsCameraLight(view)) {
    // The light goes to whichever eye the picture is drawn from, so the orbit's position is
    // replaced when the scene's camera is in use.
    _VNT_VECTOR eye = OrbitEye(settings.camera), target;
    if (!settings.orbit && ViewHasCamera(view.scene)) CameraAtFrame(view.scene, frame, eye, target);
    light_at_eye(r.scene, eye);
  }
  if (!settings.orbit && ViewHasCamera(view.scene)) return;
  const OrbitCamera& c = settings.camera;
  const _VNT_VECTOR e = OrbitEye(c);
  r.eye = {0, e.x, e.y, e.z};
  r.target = {0, c.target.x, c.target.y, c.target.z};
  _VNT_SCENE& s = r.scene;
  s.cameraposkeys = &r.eye;
  s.cameratargetkeys = &r.target;
  s.cameraposcount = s.cameratargetcount = 1;
  s.cameraposease = s.cameratargetease = nullptr;
  s.camerafov = static_cast<float>(ViewFov(view.scene));
  // Everything within four radii of the box's centre (the grid included).
  const D3 a = d3(e), m = d3(view.box.Centre());
  const double dx = a.x - m.x, dy = a.y - m.y, dz = a.z - m.z;
  // With radius 5 and the eye 60 units from the centre, the far plane is 60 + 20 = 80 and the near
  // plane 80 - 40 = 40. At 10 units the far plane is 30 and the difference is negative, so the
  // near plane becomes 0.003; it must stay above zero for a perspective projection.
  const double reach = 4.0 * view.box.Radius();
  const double far = std::sqrt(dx * dx + dy * dy + dz * dz) + reach;
  s.camerafar = static_cast<float>(far);
  s.cameranear = static_cast<float>(std::max(far * 1e-4, far - 2 * reach));
}

// Flags set for one render and given back afterwards.
struct RenderFlags {
  ViewScene& view;
  std::vector<uint8_t> visible, light;
  RenderFlags(ViewScene& v, const ViewSettings& s) : view(v) {
    _VNT_SCENE& sc = v.scene;
    for (int32_t i = 0; sc.objects && i < sc.objectcount; ++i) {
      _VNT_OBJECT& o = sc.objects[i];
      // Worked out afresh from the loaded flags at every render, which is why the destructor has
      // no need to restore it.
      o.wireframe = s.wire != WireMode::Off ? 1 : v.wireframe[static_cast<size_t>(i)];
      visible.push_back(o.visible);
      if (s.wire == WireMode::Only) o.visible = 0;
    }
    for (int32_t i = 0; sc.materials && i < sc.materialcount; ++i) {
      light.push_back(sc.materials[i].receivelight);
      if (!s.lights) sc.materials[i].receivelight = 0;
    }
  }
  // The loops run over the saved values, so a scene without objects or materials is never indexed.
  // The arrays must not be resized while the flags are held.
  ~RenderFlags() {
    _VNT_SCENE& sc = view.scene;
    for (size_t i = 0; i < visible.size(); ++i) sc.objects[i].visible = visible[i];
    for (size_t i = 0; i < light.size(); ++i) sc.materials[i].receivelight = light[i];
  }
  RenderFlags(const RenderFlags&) = delete;
  RenderFlags& operator=(const RenderFlags&) = delete;
};

}  // namespace

// Draws in clip coordinates, -1 to 1 over the whole picture, and writes no depth, so everything
// drawn later covers it. Depth writes have to be turned on again afterwards, as glClear leaves the
// depth buffer alone while they are off.
void draw_background(const ViewBackground& b) {
  DrawResetMatrices();
  plain_state();
  GLDISABLE(GL_DEPTH_TEST);
  GLDEPTHMASK(GL_FALSE);
  // Smooth shading blends the corner colours into a gradient; flat shading would give the quad a
  // single colour.
  GLSHADEMODEL(GL_SMOOTH);
  GLBEGIN(GL_QUADS);
  GLCOLOR3F(b.bottom.r, b.bottom.g, b.bottom.b);
  GLVERTEX2F(-1.0f, -1.0f);
  GLVERTEX2F(1.0f, -1.0f);
  GLCOLOR3F(b.top.r, b.top.g, b.top.b);
  GLVERTEX2F(1.0f, 1.0f);
  GLVERTEX2F(-1.0f, 1.0f);
  GLEND();
  GLDEPTHMASK(GL_TRUE);
  GLENABLE(GL_DEPTH_TEST);
}

// The modelview matrix of the last camera the passes used (CameraEye,
// CameraTarget), over `projection`'s perspective.
void camera_matrices(const _VNT_SCENE& projection) {
  GLMATRIXMODE(GL_PROJECTION);
  GLLOADIDENTITY();
  // gluPerspective wants degrees and the scene holds radians.
  GLUPERSPECTIVE(double(projection.camerafov) * 180.0 / kPi, double(PictureWidth()) / PictureHeight(),
                 double(projection.cameranear), double(projection.camerafar));
  GLMATRIXMODE(GL_MODELVIEW);
  GLLOADIDENTITY();
  const D3 e = d3(CameraEye), t = d3(CameraTarget);
  GLULOOKAT(e.x, e.y, e.z, t.x, t.y, t.z, 0.0, 0.0, 1.0);
}

// Every edge of object `index` in a bright amber over the picture (hidden
// edges too), placed as the object drawing places it.
void draw_highlight(const _VNT_SCENE& scene, const _VNT_SCENE& projection, int32_t index, float frame) {
  if (!scene.objects || index < 0 || index >= scene.objectcount) return;
  const _VNT_OBJECT& o = scene.objects[index];
  if (!drawable(o)) return;
  camera_matrices(projection);
  const _VNT_VECTOR p = ObjectTrackAtFrame(scene, index, frame);
  // GL applies the last call to the vertices first: they move to the pivot, turn about Z, Y and X,
  // move back, and then go to the track's position. ViewQuatAngles yields its angles for this same
  // order.
  GLTRANSLATEF(p.x + ObjectOffset.x, p.y + ObjectOffset.y, p.z + ObjectOffset.z);
  GLTRANSLATEF(o.pivot.x, o.pivot.y, o.pivot.z);
  GLROTATEF(o.rotation.x, 1, 0, 0);
  GLROTATEF(o.rotation.y, 0, 1, 0);
  GLROTATEF(o.rotation.z, 0, 0, 1);
  GLTRANSLATEF(-o.pivot.x, -o.pivot.y, -o.pivot.z);
  plain_state();
  GLDISABLE(GL_DEPTH_TEST);
  GLLINEWIDTH(2.0f);
  GLCOLOR3F(1.0f, 0.72f, 0.1f);
  GLBEGIN(GL_LINES);
  // A bad index still emits a point. GL_LINES pairs vertices as they arrive, so leaving one out
  // would shift every edge after it.
  auto vertex = [&](int32_t k) {
    if (k >= 0 && k < o.vertexcount) GLVERTEX3F(o.vertices[k].x, o.vertices[k].y, o.vertices[k].z);
    else GLVERTEX3F(0, 0, 0);
  };
  for (int32_t f = 0; f < o.facecount; ++f) {
    const _VNT_FACE& t = o.faces[f];
    vertex(t.a), vertex(t.b), vertex(t.b), vertex(t.c), vertex(t.c), vertex(t.a);
  }
  GLEND();
  GLLINEWIDTH(1.0f);
  GLENABLE(GL_DEPTH_TEST);
}

// The axes turned as the camera sees them, in a square of 90 pixels at the
// top right below the status lines: X red, Y green, Z blue.
void draw_gizmo() {
  GLint viewport[4] = {};
  GLGETINTEGERV(GL_VIEWPORT, viewport);
  constexpr int kSide = 90;
  // GL counts the viewport from the bottom left, so in an 800 x 600 picture the square starts at
  // (700, 435).
  GLVIEWPORT(viewport[0] + viewport[2] - kSide - 10, viewport[1] + viewport[3] - kSide - 75, kSide, kSide);
  DrawResetMatrices();
  GLORTHO(-1.2, 1.2, -1.2, 1.2, -4.0, 4.0);
  GLMATRIXMODE(GL_MODELVIEW);
  const D3 e = d3(CameraEye), t = d3(CameraTarget);
  const double dx = e.x - t.x, dy = e.y - t.y, dz = e.z - t.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d > 0 && std::isfinite(d)) {
    // Straight down or up: the up vector would be the view's direction.
    const bool vertical = std::abs(dz / d) > 0.99999;
    // Only the direction counts, so the eye is placed 2 units out whatever the real distance.
    // Looking straight down with dx and dy both 0, the small 1e-3 still gives an up vector along
    // +Y.
    GLULOOKAT(2 * dx / d, 2 * dy / d, 2 * dz / d, 0, 0, 0, vertical ? -dx : 0.0, vertical ? -dy + 1e-3 : 0.0,
              vertical ? 0.0 : 1.0);
  }
  plain_state();
  GLDISABLE(GL_DEPTH_TEST);
  GLLINEWIDTH(3.0f);
  GLBEGIN(GL_LINES);
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float colours[3][3] = {{1.0f, 0.25f, 0.2f}, {0.3f, 0.9f, 0.25f}, {0.3f, 0.5f, 1.0f}};
  for (int k = 0; k < 3; ++k) {
    GLCOLOR3F(colours[k][0], colours[k][1], colours[k][2]);
    GLVERTEX3F(0, 0, 0);
    GLVERTEX3F(axes[k][0], axes[k][1], axes[k][2]);
  }
  GLEND();
  GLLINEWIDTH(1.0f);
  GLENABLE(GL_DEPTH_TEST);
  GLVIEWPORT(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The order matters: background before the scene, the overlays after the passes that set the
// camera. Model poses are not computed here, so ViewApplyRotations has to run first for the same
// frame.
void ViewDraw(ViewScene& view, float frame, const ViewSettings& settings) {
  // The frame's statistics start from zero, as the show's frames do.
  TriangleCount = ObjectCount = ParticleCount = 0;
  ClearScreen();
  if (settings.has_background) draw_background(settings.background);
  ViewRecord r;
  make_record(r, view, settings, frame);
  {
    // The inner block ends the flags' life before the overlays, so draw_highlight sees the objects
    // as loaded.
    RenderFlags flags(view, settings);
    if (settings.wire == WireMode::Off)
      RenderScene(r.scene, frame);
    else
      RenderSceneWireframe(r.scene, frame);
  }
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  if (settings.grid) draw_grid(grid_for(view.box));
  if (settings.highlight >= 0) draw_highlight(view.scene, r.scene, settings.highlight, frame);
  if (settings.gizmo) draw_gizmo();
  GLDISABLE(GL_LIGHTING);
  GLDEPTHFUNC(GL_LEQUAL);
}

// Uses the same record as ViewDraw, so the pick goes through the camera on screen. The position
// goes in through globals, and a hit of 1 comes back as index 0 while 0 comes back as -1, which
// ViewObjectLine reports as nothing.
int32_t ViewPick(ViewScene& view, float frame, const ViewSettings& settings, int x, int y) {
  ViewRecord r;
  make_record(r, view, settings, frame);
  PickX = x;
  PickY = y;
  const int32_t hit = PickObject(r.scene, frame);
  GLMATRIXMODE(GL_TEXTURE);
  GLLOADIDENTITY();
  return hit - 1;
}

namespace {

// The text's units: the glyphs are 0.01 x 0.02 (8 x 12 pixels at twice the
// font's size) with the origin at the top left corner; an 800 x 600 picture
// runs to x = 1 and y = -1, a larger one further (the text keeps its size in
// pixels).
struct TextUnits {
  // `bottom` is negative, as y falls down the picture: 1600 x 1200 gives 2 and -2.
  float right, bottom;
};
// The line pitch, 15 pixels: a 12 pixel glyph and a gap of 3.
constexpr float kLine = 0.025f;

// Maps (0, 0) to the top left and (right, bottom) to the bottom right of clip space. Call band()
// next, since blending and the font's texture are set there, and finish with end_text().
TextUnits begin_text() {
  DrawResetMatrices();
  GLMATRIXMODE(GL_MODELVIEW);
  GLDISABLE(GL_DEPTH_TEST);
  GLDISABLE(GL_LIGHTING);
  GLDISABLE(GL_CULL_FACE);
  GLDISABLE(GL_FOG);
  GLDISABLE(GL_ALPHA_TEST);
  const TextUnits u{static_cast<float>(PictureWidth()) / 800.0f, -static_cast<float>(PictureHeight()) / 600.0f};
  GLTRANSLATEF(-1.0f, 1.0f, 0.0f);
  GLSCALEF(2.0f / u.right, -2.0f / u.bottom, 1.0f);
  return u;
}

void end_text() {
  GLCOLOR4F(1.0f, 1.0f, 1.0f, 1.0f);
  GLDISABLE(GL_BLEND);
  GLENABLE(GL_DEPTH_TEST);
}

// A dark translucent rectangle, then the font's texture bound for glyphs
// added over it.
void band(float x0, float y0, float x1, float y1, float alpha = 0.6f) {
  GLDISABLE(GL_TEXTURE_2D);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLCOLOR4F(0.0f, 0.0f, 0.0f, alpha);
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(x0, y0);
  GLVERTEX2F(x1, y0);
  GLVERTEX2F(x1, y1);
  GLVERTEX2F(x0, y1);
  GLEND();
  GLENABLE(GL_TEXTURE_2D);
  GLBINDTEXTURE(GL_TEXTURE_2D, FontTexture);
  GLBLENDFUNC(GL_ONE, GL_ONE);  // the black of the glyph cells adds nothing
}

}  // namespace

void ViewDrawText(const std::vector<std::string>& top, const std::string& message, bool warning) {
  const TextUnits u = begin_text();
  // A glyph is 0.01 wide, so an 800 pixel picture takes 99 columns beside the left margin and a
  // 1600 pixel one takes 198. Longer lines are cut, not wrapped.
  const size_t columns = static_cast<size_t>(std::max(10.0f, 99.0f * u.right));
  if (!top.empty()) {
    band(0.0f, 0.0f, u.right, -0.005f - kLine * static_cast<float>(top.size()));
    GLCOLOR4F(1.0f, 1.0f, 1.0f, 1.0f);
    for (size_t i = 0; i < top.size(); ++i)
      DrawText(std::string_view(top[i]).substr(0, columns), true, 0.005f, -0.005f - kLine * static_cast<float>(i));
  }
  if (!message.empty()) {
    std::vector<std::string_view> lines;
    // The views point into `message`, so nothing is copied. A newline at the end adds no empty
    // line.
    for (std::string_view rest = message; !rest.empty();) {
      const size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    constexpr size_t kMost = 8;
    // Of a long message the last eight lines are kept.
    if (lines.size() > kMost) lines.erase(lines.begin(), lines.end() - kMost);
    const auto n = static_cast<float>(lines.size());
    // The message is anchored to the bottom edge and grows upwards; its last line starts one line
    // pitch above that edge.
    band(0.0f, u.bottom + kLine * n + 0.005f, u.right, u.bottom);
    if (warning)
      GLCOLOR4F(1.0f, 0.8f, 0.3f, 1.0f);
    else
      GLCOLOR4F(1.0f, 0.45f, 0.35f, 1.0f);
    for (size_t i = 0; i < lines.size(); ++i)
      DrawText(lines[i].substr(0, columns), true, 0.005f, u.bottom + kLine * (n - static_cast<float>(i)));
  }
  end_text();
}

void ViewDrawPanel(const std::vector<std::string>& lines) {
  const TextUnits u = begin_text();
  size_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  // Wide enough for the longest line and its margins, but never wider than the picture less a
  // small border.
  const float w = std::min(u.right - 0.02f, 0.01f * static_cast<float>(widest) + 0.03f);
  const float h = kLine * static_cast<float>(lines.size()) + 0.03f;
  // Centred, unless that would push the panel off the top or left edge. Ten lines give h = 0.28,
  // so in an 800 x 600 picture the panel runs from -0.36 to -0.64. One that is too tall starts at
  // the top and loses its last lines instead of its first.
  const float x0 = std::max(0.01f, (u.right - w) / 2), y0 = std::min(-0.01f, (u.bottom + h) / 2);
  band(x0, y0, x0 + w, y0 - h, 0.78f);
  GLCOLOR4F(1.0f, 1.0f, 1.0f, 1.0f);
  const size_t columns = static_cast<size_t>(std::max(1.0f, (w - 0.03f) / 0.01f));
  for (size_t i = 0; i < lines.size(); ++i)
    DrawText(std::string_view(lines[i]).substr(0, columns), true, x0 + 0.015f,
             y0 - 0.015f - kLine * static_cast<float>(i));
  end_text();
}

std::string ViewStatusLine(std::string_view file, float frame, int32_t last_frame, int32_t objects, int64_t triangles,
                           int fps, bool paused) {
  char text[320];
  const std::string name = fs::path(file).filename().string();
  // snprintf stops at the buffer's size, so a very long file name costs the end of the line rather
  // than running past it.
  std::snprintf(text, sizeof text, "%s  frame %.1f/%d%s  %d objects  %lld triangles  %d fps", name.c_str(),
                static_cast<double>(frame), last_frame, paused ? " (paused)" : "", objects,
                static_cast<long long>(triangles), fps);
  return text;
}

std::string ViewTexturesLine(const ViewScene& view) {
  if (view.missing_textures.empty()) return {};
  std::string line = std::to_string(view.missing_textures.size()) + " textures not found (--textures DIR names the folder):";
  if (view.missing_textures.size() == 1) line = "a texture not found (--textures DIR names the folder):";
  for (const std::string& name : view.missing_textures) line += " " + PrintableBytes(name);
  return line;
}

// Any index outside the objects, the -1 of ViewPick included, reads as nothing picked. A material
// index out of range is shown as "none".
std::string ViewObjectLine(const _VNT_SCENE& scene, int32_t index) {
  if (!scene.objects || index < 0 || index >= scene.objectcount) return "picked: nothing";
  const _VNT_OBJECT& o = scene.objects[index];
  std::string material = "none";
  if (scene.materials && o.material >= 0 && o.material < scene.materialcount)
    material = std::string(scene.materials[o.material].name.view());
  return "picked: " + std::string(o.name.view()) + "  material " + material + "  " + std::to_string(o.facecount) +
         " triangles  " + ViewSizeText(ViewObjectBox(scene, index));
}

// Measured as SceneBox measures an object, position keys included, except that a hidden object
// still gets its box.
ViewBox ViewObjectBox(const _VNT_SCENE& scene, int32_t index) {
  ViewBox box;
  if (!scene.objects || index < 0 || index >= scene.objectcount) return box;
  const _VNT_OBJECT& o = scene.objects[index];
  if (!drawable(o)) return box;
  const size_t keys = o.poskeys && o.poskeycount > 0 ? static_cast<size_t>(o.poskeycount) : 0;
  VecBoxAddTrack(box, {o.vertices, static_cast<size_t>(o.vertexcount)}, {o.poskeys, keys});
  return box;
}

std::string ViewSizeText(const ViewBox& box) {
  if (!box.any) return "size 0";
  auto side = [](double d) {
    char t[32];
    // Three significant digits: 12.3456 prints as 12.3 and 1234.5 as 1.23e+03.
    std::snprintf(t, sizeof t, "%.3g", d);
    return std::string(t);
  };
  const D3 lo = d3(box.lo), hi = d3(box.hi);
  return "size " + side(hi.x - lo.x) + " x " + side(hi.y - lo.y) + " x " + side(hi.z - lo.z);
}

// Reads whichever framebuffer is bound for reading, which lets ViewWriteResolvedPng use it on its
// own buffer.
bool ViewWritePng(const std::string& path) {
  const int pw = PictureWidth(), ph = PictureHeight();
  const size_t w = static_cast<size_t>(pw), h = static_cast<size_t>(ph);
  std::vector<unsigned char> pixels(w * h * 4);
  GLFINISH();
  // Rows are packed without padding, as the index arithmetic of the copy below expects.
  GLPIXELSTOREI(GL_PACK_ALIGNMENT, 1);
  GLREADPIXELS(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom to top, PNG rows top to bottom; alpha is not part of
  // the picture.
  std::vector<unsigned char> rgb(w * h * 3);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = pixels[((h - 1 - y) * w + x) * 4 + c];
  // Written beside the target and renamed, so a reader never sees half a file.
  const std::string part = path + ".part";
  if (!stbi_write_png(part.c_str(), pw, ph, 3, rgb.data(), pw * 3)) return false;
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

// glReadPixels cannot read a multisampled framebuffer, so the picture is first blitted to a
// single-sample buffer. Returns false without writing a file when that buffer is incomplete.
bool ViewWriteResolvedPng(const std::string& path) {
  const int w = PictureWidth(), h = PictureHeight();
  GLuint framebuffer = 0, colour = 0;
  GLGENFRAMEBUFFERS(1, &framebuffer);
  GLGENRENDERBUFFERS(1, &colour);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, colour);
  GLRENDERBUFFERSTORAGE(GL_RENDERBUFFER, GL_RGBA8, w, h);
  GLBINDRENDERBUFFER(GL_RENDERBUFFER, 0);
  GLBINDFRAMEBUFFER(GL_DRAW_FRAMEBUFFER, framebuffer);
  GLFRAMEBUFFERRENDERBUFFER(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  bool written = false;
  if (GLCHECKFRAMEBUFFERSTATUS(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, 0);
    // Source and target rectangles are the same size, which GL requires when a blit resolves
    // samples.
    GLBLITFRAMEBUFFER(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GLBINDFRAMEBUFFER(GL_READ_FRAMEBUFFER, framebuffer);
    written = ViewWritePng(path);
  }
  // Binding 0 resets both the read and the draw target before the temporary objects are deleted.
  GLBINDFRAMEBUFFER(GL_FRAMEBUFFER, 0);
  GLDELETEFRAMEBUFFERS(1, &framebuffer);
  GLDELETERENDERBUFFERS(1, &colour);
  return written;
}

// ---- rotation tracks -----------------------------------------------------------------

_VNT_VECTOR ViewQuatAngles(double w, double x, double y, double z) {
  // Angles in degrees for turns about X, Y and Z. The quaternion need not have unit length, and
  // one that is zero or not finite gives no rotation. A quarter turn about X (w = x = 0.7071) has
  // r12 = -1 and r22 = 0, so a = atan2(1, 0) = 90 degrees.
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  if (!(n > 0) || !std::isfinite(n)) return {0, 0, 0};
  w /= n, x /= n, y /= n, z /= n;
  // The rotation matrix R = Rx(a) Ry(b) Rz(c): R02 = sin b, R12 = -sin a
  // cos b, R22 = cos a cos b, R01 = -cos b sin c, R00 = cos b cos c.
  const double r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
  const double r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x), r21 = 2 * (y * z + w * x);
  const double r22 = 1 - 2 * (x * x + y * y);
  const double b = std::asin(std::clamp(r02, -1.0, 1.0));
  double a = 0, c = 0;
  // Within about 0.08 degrees of b = 90 or -90, cos b nearly vanishes and with it both arguments
  // of each atan2, so a and c would come from rounding noise.
  if (std::abs(r02) < 0.999999) {
    a = std::atan2(-r12, r22);
    c = std::atan2(-r01, r00);
  } else {
    a = std::atan2(r21, r11);  // gimbal lock: all of the turn about X
  }
  const double deg = 180.0 / kPi;
  return vec(a * deg, b * deg, c * deg);
}

namespace {

// The track's quaternion at `frame`: clamped at the ends, normalised linear
// blend between keys (the shorter way round).
void quat_at(const _VNT_KEYQUAT* keys, int32_t n, float frame, double q[4]) {
  // Needs at least one key, and keys in ascending order of frame. The walk ends on the last key at
  // or before `frame`, or on the first key when `frame` comes before it.
  int32_t k = 0;
  while (k + 1 < n && static_cast<float>(keys[k + 1].frame) <= frame) ++k;
  const _VNT_KEYQUAT& a = keys[k];
  q[0] = a.q0, q[1] = a.q1, q[2] = a.q2, q[3] = a.q3;
  if (k + 1 >= n || frame <= static_cast<float>(a.frame)) return;
  const _VNT_KEYQUAT& b = keys[k + 1];
  const double span = static_cast<double>(b.frame) - a.frame;
  const double t = span > 0 ? std::clamp((static_cast<double>(frame) - a.frame) / span, 0.0, 1.0) : 1.0;
  const double bq[4] = {b.q0, b.q1, b.q2, b.q3};
  const double dot = q[0] * bq[0] + q[1] * bq[1] + q[2] * bq[2] + q[3] * bq[3];
  // q and -q are the same rotation. A negative dot product means the plain blend would take the
  // long way, so the second key is negated.
  const double sign = dot < 0 ? -1.0 : 1.0;
  // The blend comes out shorter than unit length between two different keys; ViewQuatAngles does
  // the normalising.
  for (int c = 0; c < 4; ++c) q[c] = (1 - t) * q[c] + t * sign * bq[c];
}

// A vector track's value at `frame`: clamped at the ends, linear between keys.
_VNT_VECTOR vector_at(const _VNT_KEYVECTOR* keys, int32_t n, float frame) {
  // The same walk as in quat_at, with the same needs. Between x = 0 at frame 10 and x = 4 at frame
  // 20, frame 15 gives t = 0.5 and x = 2.
  int32_t k = 0;
  while (k + 1 < n && static_cast<float>(keys[k + 1].frame) <= frame) ++k;
  const _VNT_KEYVECTOR& a = keys[k];
  if (k + 1 >= n || frame <= static_cast<float>(a.frame)) return {a.x, a.y, a.z};
  const _VNT_KEYVECTOR& b = keys[k + 1];
  const double span = static_cast<double>(b.frame) - a.frame;
  const auto t = static_cast<float>(span > 0 ? std::clamp((static_cast<double>(frame) - a.frame) / span, 0.0, 1.0) : 1.0);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

// Writes the pose into the scene's objects, where ViewDraw and ViewPick find it, so call it before
// them whenever the frame changes. Scene files are left as loaded, and so are objects without
// rotation or scale keys.
void ViewApplyRotations(ViewScene& view, float frame) {
  _VNT_SCENE& s = view.scene;
  if (!view.model) return;
  // NaN would pass through std::clamp into the blend, so a frame that is not finite counts as 0.
  const float at = std::isfinite(frame) ? frame : 0.0f;
  for (int32_t i = 0; s.objects && i < s.objectcount; ++i) {
    _VNT_OBJECT& o = s.objects[i];
    if (o.rotkeys && o.rotkeycount > 0) {
      double q[4];
      quat_at(o.rotkeys, o.rotkeycount, at, q);
      o.rotation = ViewQuatAngles(q[0], q[1], q[2], q[3]);
    }
    if (o.scalekeys && o.scalekeycount > 0) o.animscale = vector_at(o.scalekeys, o.scalekeycount, at);
  }
}

// ---- dropped files -------------------------------------------------------------------

std::string ViewDroppedFile(SDL_Event& event) {
  // SDL hands over the name's memory with the event, so it is copied and then freed here. Clearing
  // the pointer makes a second call on the same event return an empty string instead of freeing
  // twice.
  if (event.type != SDL_DROPFILE || !event.drop.file) return {};
  std::string file = event.drop.file;
  SDL_free(event.drop.file);
  event.drop.file = nullptr;
  return file;
}

// Starts from a fresh ViewSource, so the configuration, texture folder and lenient setting of the
// previous file do not carry over. `source` changes only when the load succeeds, which keeps it in
// step with `current`.
std::string ViewOpenFile(std::unique_ptr<ViewScene>& current, ViewSource& source, const std::string& file) {
  ViewSource next;
  std::error_code ec;
  next.file = fs::absolute(file, ec).lexically_normal().string();
  // With an empty name or a failed lookup the name is used as given, and ViewReload reports what
  // is wrong with it.
  if (file.empty() || ec) next.file = file;
  std::string failed = ViewReload(current, next);
  if (failed.empty()) source = std::move(next);
  return failed;
}
