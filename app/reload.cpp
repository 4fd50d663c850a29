// Live reload of the show's files. See reload.h.
#include "reload.h"

#include "Base.h"
#include "GL.h"
#include "TL.h"
#include "InputError.h"
#include "InputFile.h"
#include "audio.h"
#include "font.h"
#include "framebuffer.h"
#include "ife.h"
#include "jobs.h"
#include "particles.h"
#include "scene.h"
#include "sound.h"
#include "still_layer.h"
#include "texture.h"
#include "timeline.h"
#include "watch.h"

#include <SDL.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMusicFile = "data/music.ogg";
// A file is reloaded once this long has passed since its last change, so a
// burst of writes costs one reload.
constexpr uint32_t kQuietMs = 100;
// Lines of messages at most on screen, characters per line.
constexpr size_t kMessageLines = 4;
constexpr size_t kMessageColumns = 98;

// Vertices whose buffer objects one frame uploads for a reloaded scene.
constexpr int64_t kUploadVertices = 262144;

// One changed scene, overlay or image: read, checked and (a scene) prepared
// or (an image) decoded as a task of the engine's workers (jobs.h: no GL);
// then, between frames, a
// scene's buffer objects uploaded a few objects at a time, the textures
// loaded and the new version swapped in.
struct ReloadJob {
  const ShowSceneFile* target = nullptr;      // a scene
  const ShowOverlayFile* overlay = nullptr;   // or an overlay
  IfeFileText text;                           // the overlay read
  bool image_file = false;                    // or an image
  txBitmap* image = nullptr;                  // the image decoded
  WatchChange change;
  _VNT_SCENE fresh{};
  std::string error;  // why the new version cannot be used
  std::atomic<bool> stop{false}, done{false};
  std::mutex done_lock;  // with `finished`: the task's end, waited for
  std::condition_variable finished;
  int32_t uploaded = 0;  // objects with their buffer objects
  // A scene with a particle pool: its pool and the other particle scene's
  // (on a copy of that scene's record with a pool of its own) rebuilt on the
  // worker as a run from 0 leaves them at t, and the generator after it.
  uint32_t t = 0;
  _VNT_SCENE* other_live = nullptr;
  _VNT_SCENE other{};
  std::vector<_VNT_PARTICLE> other_pool;
  uint64_t random = 0;
};

struct WatchState {
  FileWatch watch;
  bool music = false;
  std::map<std::string, std::string> problems;
  std::unique_ptr<ReloadJob> job;
  std::vector<WatchChange> waiting;  // scene changes behind the job
  std::function<void(const std::atomic<bool>&)> job_hook;
};
WatchState Watch;

void require_regular_file(const std::string& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec || !fs::exists(st)) throw InputError(file, "", "the file is missing");
  if (!fs::is_regular_file(st)) throw InputError(file, "", kNotRegularFile);
}

bool is_framebuffer_layer(std::string_view name) { return name == "RT" || name == "GLOW"; }

// The frame's part of an overlay reload: the records and textures from the
// text read, then the swap.
void install_overlay(ife_interface& target, const std::string& file, const IfeFileText& text) {
  ForgetStillLayers();
  ife_interface fresh{};
  LoadOverlayText(fresh, text, SHOW_TEXTURE_DIR);
  for (int32_t i = 0; i < fresh.layercount; ++i) {
    const ife_layer& layer = fresh.layers[i];
    if (layer.texture != 0 || is_framebuffer_layer(layer.name.view())) continue;
    const std::string name(layer.name.view());
    FreeOverlay(fresh);
    throw InputError(file, "layer " + std::to_string(i + 1),
                     "its image " + std::string(SHOW_TEXTURE_DIR) + "/" + name + " cannot be loaded");
  }
  FreeOverlay(target);
  target = fresh;
}

// The first texture of the scene that is named but could not be loaded.
std::string missing_scene_texture(const _VNT_SCENE& s) {
  const auto path = [](const string255& name) { return std::string(SHOW_TEXTURE_DIR) + "/" + std::string(name.view()); };
  for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
    const _VNT_MATERIAL& m = s.materials[i];
    if (m.textured && m.texture == 0 && m.texturename.view() != "$framebuffer$.jpg") return path(m.texturename);
    if (m.envmap && m.envtexture == 0) return path(m.envmaptexture);
  }
  for (int32_t i = 0; s.objects && i < s.objectcount; ++i) {
    const _VNT_OBJECT& o = s.objects[i];
    if (o.particle.particleenabled && o.particle.particletexture.len > 0 && o.particle.particletex == 0)
      return path(o.particle.particletexture);
  }
  return {};
}

// The worker's part of a scene reload: the file read, checked and prepared.
void read_scene(_VNT_SCENE& fresh, const std::string& file, const std::atomic<bool>* stop) {
  require_regular_file(file);
  SceneArrays arrays;
  LoadSceneData(fresh, file, arrays, stop);  // releases what it read when it throws
  // The reader takes a file without a single known chunk as an empty
  // scene; in the show that is a damaged file, not a new version.
  if (fresh.objectcount < 1) {
    FreeScene(fresh);
    throw InputError(file, "", "no objects: not a scene file, or a damaged one");
  }
}

// The frame's part, after the upload: textures and the swap. A missing
// image releases the new version.
void swap_scene(const ShowSceneFile& a, _VNT_SCENE& fresh) {
  ForgetStillLayers();
  LoadSceneTextures(fresh, SHOW_TEXTURE_DIR);
  const std::string missing = missing_scene_texture(fresh);
  if (!missing.empty()) {
    FreeSceneTextures(fresh);
    FreeScene(fresh);
    throw InputError(a.file, "", "its image " + missing + " cannot be loaded");
  }
  FreeSceneTextures(*a.scene);
  FreeScene(*a.scene);
  *a.scene = fresh;
  fresh = _VNT_SCENE{};
}

void reload_scene(const ShowSceneFile& a, uint32_t t) {
  _VNT_SCENE fresh{};
  read_scene(fresh, a.file, nullptr);
  UploadScene(fresh);
  if (a.particles > 0) SetupParticles(fresh, a.particles);
  swap_scene(a, fresh);
  // The pools start empty: rebuilt as a run from 0 would have them at t.
  if (a.particles > 0) ShowSeek(t, SHOW_STEP_FPS);
}

// An image decoded (on the worker, or here for ReloadShowFile) into its
// textures; `image` is taken.
void install_texture(const std::string& file, txBitmap* image) {
  ForgetStillLayers();
  if (!ReloadTextureImage(file, image)) throw InputError(file, "", "the image cannot be loaded");
  // Materials keep the image's bits per pixel.
  for (const ShowSceneFile& a : SHOW_SCENE_FILES) {
    _VNT_SCENE& s = *a.scene;
    for (int32_t i = 0; s.materials && i < s.materialcount; ++i) {
      _VNT_MATERIAL& m = s.materials[i];
      if (m.textured && m.texture != 0)
        if (const int32_t bpp = TextureBpp(static_cast<uint32_t>(m.texture))) m.texturebits = static_cast<uint8_t>(bpp);
    }
  }
}

void reload_music(const std::string& file, uint32_t t) {
  // Tried on its own stream first: one that cannot be played leaves the
  // song that plays now playing.
  const uint32_t probe = audStreamCreateFile(file.c_str());
  if (probe == 0) throw InputError(file, "", audErrorText(audErrorGetCode()));
  audStreamFree(probe);
  if (!PlaySongAt(0, t)) throw InputError(file, "", "the music cannot be played");
}

bool is_texture(const std::string& file) {
  return std::any_of(std::begin(TextureTable), std::end(TextureTable),
                     [&](const txNode& n) { return !n.free && n.uploaded && n.name == file; });
}

// The messages at the bottom of the screen, white on a black band, at twice
// the font's size. Needs the state the end of a frame leaves.
void draw_problems() {
  if (Watch.problems.empty()) return;
  std::vector<std::string> lines;
  for (const auto& [file, message] : Watch.problems) {
    if (lines.size() == kMessageLines) break;
    lines.push_back(message.substr(0, kMessageColumns));
  }
  const float rows = static_cast<float>(lines.size());
  GLMATRIXMODE(GL_MODELVIEW);
  GLPUSHMATRIX();
  GLTRANSLATEF(-1.0f, -1.0f, 0.0f);
  GLSCALEF(2.0f, 2.0f, 1.0f);
  GLDISABLE(GL_BLEND);
  GLDISABLE(GL_TEXTURE_2D);
  GLCOLOR3F(0.0f, 0.0f, 0.0f);
  const float top = 0.02f + rows * 0.02f;
  GLBEGIN(GL_QUADS);
  GLVERTEX2F(0.0f, 0.0f);
  GLVERTEX2F(1.0f, 0.0f);
  GLVERTEX2F(1.0f, top);
  GLVERTEX2F(0.0f, top);
  GLEND();
  // Black cells of the glyphs add nothing; white ones make the text white.
  GLENABLE(GL_TEXTURE_2D);
  GLCOLOR3F(1.0f, 1.0f, 1.0f);
  GLENABLE(GL_BLEND);
  GLBLENDFUNC(GL_ONE, GL_ONE);
  GLBINDTEXTURE(GL_TEXTURE_2D, FontTexture);
  for (size_t i = 0; i < lines.size(); ++i)
    DrawText(lines[i], true, 0.01f, top - 0.01f - static_cast<float>(i) * 0.02f);
  GLDISABLE(GL_BLEND);
  GLPOPMATRIX();
}

}  // namespace

std::vector<std::string> ShowWatchFiles(bool music) {
  std::set<std::string> files;
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES) files.insert(a.file);
  for (const ShowSceneFile& a : SHOW_SCENE_FILES) files.insert(a.file);
  for (const txNode& n : TextureTable)
    if (!n.free && n.uploaded) files.insert(n.name);
  if (music) files.insert(kMusicFile);
  return {files.begin(), files.end()};
}

void ReloadShowFile(const std::string& file, uint32_t t, bool music) {
  ForgetStillLayers();  // whatever changed may be in it
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES)
    if (file == a.file) return require_regular_file(file), install_overlay(*a.overlay, file, ReadOverlayText(file));
  for (const ShowSceneFile& a : SHOW_SCENE_FILES)
    if (file == a.file) return reload_scene(a, t);
  if (music && file == kMusicFile) return require_regular_file(file), reload_music(file, t);
  if (is_texture(file)) return require_regular_file(file), install_texture(file, DecodeTextureFile(file));
}

bool ShowWatchStart(bool music) {
  Watch.music = music;
  std::string error;
  if (!WatchStart(Watch.watch, ShowWatchFiles(music), &error)) {
    LOG("[watch] the files cannot be watched: " + error);
    return false;
  }
  LOG("[watch] watching " + std::to_string(Watch.watch.files.size()) + " files");
  return true;
}

namespace {

const ShowSceneFile* scene_file(const std::string& file) {
  for (const ShowSceneFile& a : SHOW_SCENE_FILES)
    if (file == a.file) return &a;
  return nullptr;
}

const ShowOverlayFile* overlay_file(const std::string& file) {
  for (const ShowOverlayFile& a : SHOW_OVERLAY_FILES)
    if (file == a.file) return &a;
  return nullptr;
}

// An overlay or image job done: the new version in place, or the reason it
// is not.
std::string install_job_file(ReloadJob& job) {
  try {
    if (job.overlay) {
      install_overlay(*job.overlay->overlay, job.change.file, job.text);
    } else {
      txBitmap* image = std::exchange(job.image, nullptr);
      install_texture(job.change.file, image);
    }
  } catch (const InputError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return job.change.file + ": no memory to load it";
  }
  return {};
}

// The log line and the message on screen of one reload; true when it loaded.
bool report(const WatchChange& change, const std::string& error) {
  const std::string& file = change.file;
  if (!error.empty()) {
    Watch.problems[file] = error;
    LOG("[watch] " + error + "; the last good version stays");
    return false;
  }
  Watch.problems.erase(file);
  LOG("[watch] reloaded " + file + " (" + std::to_string(SDL_GetTicks64() - change.since_ms) +
      " ms after its change)");
  return true;
}

bool reload_now(const WatchChange& change, uint32_t t) {
  try {
    ReloadShowFile(change.file, t, Watch.music);
  } catch (const InputError& e) {
    return report(change, e.what());
  } catch (const std::bad_alloc&) {
    return report(change, change.file + ": no memory to load it");
  }
  return report(change, {});
}

// On the worker: the new scene's pool and the other particle scene's, as
// ShowSeek would leave them at the job's time.
void rebuild_pools(ReloadJob& job) {
  SetupParticles(job.fresh, job.target->particles);
  const bool particle = job.target->scene == &Show.particle;
  SeekParticlePools(particle ? job.fresh : job.other, particle ? job.other : job.fresh, job.t, SHOW_STEP_FPS);
  job.random = ParticleRandomState();
}

void run_job(ReloadJob& job, const std::function<void(const std::atomic<bool>&)>& hook) {
  try {
    if (job.overlay) {
      require_regular_file(job.change.file);
      job.text = ReadOverlayText(job.change.file);
    } else if (job.image_file) {
      require_regular_file(job.change.file);
      job.image = DecodeTextureFile(job.change.file);
    } else {
      read_scene(job.fresh, job.change.file, &job.stop);
      if (job.target->particles > 0) rebuild_pools(job);
    }
  } catch (const InputError& e) {
    job.error = e.what();
  } catch (const std::bad_alloc&) {
    job.error = job.change.file + ": no memory to load it";
  } catch (const std::exception& e) {
    job.error = job.change.file + ": " + e.what();
  }
  if (hook) hook(job.stop);
  // The last the task does with the job: it may be freed once this is seen.
  std::lock_guard<std::mutex> lock(job.done_lock);
  job.done.store(true, std::memory_order_release);
  job.finished.notify_all();
}

void wait_for_job(ReloadJob& job) {
  std::unique_lock<std::mutex> lock(job.done_lock);
  job.finished.wait(lock, [&] { return job.done.load(std::memory_order_acquire); });
}

void start_job(uint32_t t) {
  if (Watch.job || Watch.waiting.empty()) return;
  auto job = std::make_unique<ReloadJob>();
  job->change = Watch.waiting.front();
  Watch.waiting.erase(Watch.waiting.begin());
  job->target = scene_file(job->change.file);
  job->overlay = overlay_file(job->change.file);
  job->image_file = !job->target && !job->overlay;
  job->t = t;
  for (const ShowSceneFile& a : SHOW_SCENE_FILES) {
    if (!job->target || job->target->particles <= 0 || a.particles <= 0 || a.scene == job->target->scene) continue;
    // The worker reads the record's tracks and emitters, which the frames
    // leave alone, and writes only the pool of its own.
    job->other_live = a.scene;
    job->other = *a.scene;
    job->other_pool.resize(static_cast<size_t>(std::max(0, a.scene->particlecount)));
    job->other.particles = job->other_pool.empty() ? nullptr : job->other_pool.data();
  }
  ReloadJob* running = job.get();
  Watch.job = std::move(job);
  JobsRun([running, hook = Watch.job_hook] { run_job(*running, hook); });
}

// Ends the job (stopping its reading) and releases what it made. Then a
// worker hands the C library's free pages back to the system: a version
// read, checked and dropped on a worker leaves that thread's heap with holes
// the next version does not fill exactly, and over hours of editing the
// holes add up to tens of megabytes. The show keeps the library from doing
// this by itself between frames (main.cpp); once per reload it takes 0.2 to
// 5 ms (median 0.5) beside the frames.
void end_job() {
  if (!Watch.job) return;
  Watch.job->stop = true;
  wait_for_job(*Watch.job);
  FreeScene(Watch.job->fresh);
  if (Watch.job->image) TXFREE(&Watch.job->image);
  Watch.job.reset();
  JobsRun([] { malloc_trim(0); });
}

// The other particle scene takes the pool the worker rebuilt beside the new
// scene's, and the frames go on with the generator where the rebuild left it.
void adopt_pools(const ReloadJob& job) {
  _VNT_SCENE& o = *job.other_live;
  if (o.particles && job.other_pool.size() == static_cast<size_t>(o.particlecount))
    std::copy(job.other_pool.begin(), job.other_pool.end(), o.particles);
  ParticleRandomSeed(job.random);
}

// The frame's share of the job: nothing while the worker reads, then (a
// scene) the buffer objects a few objects a frame, then the swap. True when
// a new version was put in place.
bool job_frame(uint32_t t) {
  start_job(t);
  ReloadJob* job = Watch.job.get();
  if (!job || !job->done.load(std::memory_order_acquire)) return false;
  wait_for_job(*job);  // the task has let go of the job
  if (!job->error.empty()) {
    report(job->change, job->error);
    end_job();
    return false;
  }
  if (!job->target) {
    const bool loaded = report(job->change, install_job_file(*job));
    end_job();
    return loaded;
  }
  _VNT_SCENE& s = job->fresh;
  for (int64_t vertices = 0; job->uploaded < s.objectcount && vertices < kUploadVertices; ++job->uploaded) {
    vertices += 1 + std::max(0, s.objects[job->uploaded].vertexcount);
    UploadSceneObject(s, job->uploaded);
  }
  if (job->uploaded < s.objectcount) return false;
  std::string error;
  try {
    swap_scene(*job->target, s);
  } catch (const InputError& e) {
    error = e.what();
  }
  if (error.empty() && job->target->particles > 0) adopt_pools(*job);
  const bool loaded = report(job->change, error);
  end_job();
  return loaded;
}

}  // namespace

void ShowWatchFrame(uint32_t t) {
  draw_problems();
  bool reloaded = false;
  for (const WatchChange& change : WatchChanged(Watch.watch, SDL_GetTicks64(), kQuietMs)) {
    if (!scene_file(change.file) && !overlay_file(change.file) && !is_texture(change.file)) {
      reloaded |= reload_now(change, t);
      continue;
    }
    // Scenes, overlays and images are read beside the frames, one at a time;
    // a newer change of a waiting file takes its place.
    auto& w = Watch.waiting;
    w.erase(std::remove_if(w.begin(), w.end(), [&](const WatchChange& c) { return c.file == change.file; }), w.end());
    w.push_back(change);
  }
  reloaded |= job_frame(t);
  start_job(t);  // the next waiting file at once
  // A new version may name images the show had not loaded before.
  if (reloaded) WatchAdd(Watch.watch, ShowWatchFiles(Watch.music));
}

void ShowWatchStop() {
  end_job();
  WatchStop(Watch.watch);
  Watch = WatchState{};
}

bool ShowWatchBusy() { return Watch.job || !Watch.waiting.empty(); }

void SetSceneReloadHook(std::function<void(const std::atomic<bool>& stop)> hook) { Watch.job_hook = std::move(hook); }

const std::map<std::string, std::string>& ShowWatchProblems() { return Watch.problems; }
