// The particle system. See particles.h.
#include "particles.h"

#include "Base.h"
#include "GL.h"
#include "anim.h"
#include "draw_common.h"
#include "settings.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The generator's state, one record (a splitmix64 counter) per thread: a
// pool rebuilt on a worker draws from its own.
struct ParticleRandomGenerator {
  uint64_t state = PARTICLE_RANDOM_SEED;
};
thread_local ParticleRandomGenerator Random;

// Largest n the draw accepts: R stays exact as a double.
constexpr double PARTICLE_MAX_RANGE = 9007199254740992.0;  // 2^53

// The slot for the next particle: the first free record at or after `from`
// (records before it are known to be taken in this call), else the last
// record, whose particle is discarded.
int32_t find_slot(const _VNT_SCENE& scene, int32_t& from) {
  while (from < scene.particlecount) {
    if (scene.particles[from].free) return from;
    ++from;
  }
  return scene.particlecount - 1;
}

void emit(_VNT_SCENE& scene, float frame) {
  if (scene.particlecount <= 0 || !scene.particles || !scene.objects) return;
  int32_t from = 0;
  for (int32_t i = 0; i < scene.objectcount; ++i) {
    const _VNT_OBJECT& o = scene.objects[i];
    const _VNT_PARTICLEDATA& e = o.particle;
    if (!e.particleenabled) continue;
    const _VNT_VECTOR at = ObjectPivotAtFrame(scene, i, frame);
    for (int32_t k = 0; k < e.newparticle; ++k) {
      _VNT_PARTICLE& p = scene.particles[find_slot(scene, from)];
      p.free = 0;
      p.colorattrib = e.colorattrib;
      p.power = e.power;
      p.deltapower = e.deltapower;
      p.color = e.color;
      p.object = i;
      p.position = at;
      p.velocity.x = ParticleVelocity(e.deltavector.x, e.deltavectorspread.x);
      p.velocity.y = ParticleVelocity(e.deltavector.y, e.deltavectorspread.y);
      p.velocity.z = ParticleVelocity(e.deltavector.z, e.deltavectorspread.z);
    }
  }
}

void colour(const _VNT_RGB& c, float f) { GLCOLOR3F(f * c.r, f * c.g, f * c.b); }

}  // namespace

void ParticleRandomSeed(uint64_t seed) { Random.state = seed; }

void ResetParticleRandom() { Random = ParticleRandomGenerator{}; }

uint64_t ParticleRandomState() { return Random.state; }

uint64_t ParticleRandomNext() {
  uint64_t z = (Random.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint64_t ParticleRandom(uint64_t n) {
  if (n <= 1) return 0;
  const uint64_t reject_below = (0 - n) % n;  // 2^64 mod n
  uint64_t x;
  do x = ParticleRandomNext();
  while (x < reject_below);
  return x % n;
}

float ParticleVelocity(float base, float spread) {
  // Products of a float and 10000 are exact in double; nearbyint rounds
  // halves to even in the default rounding mode.
  double n = std::nearbyint(10000.0 * static_cast<double>(spread));
  if (!(n >= 1.0)) return base;
  if (n > PARTICLE_MAX_RANGE) n = PARTICLE_MAX_RANGE;
  const double m = std::nearbyint(5000.0 * static_cast<double>(spread));
  const double r = static_cast<double>(ParticleRandom(static_cast<uint64_t>(n)));
  return static_cast<float>(static_cast<double>(base) + (r - m) / 10000.0);
}

void SetupParticles(_VNT_SCENE& scene, int32_t count) {
  scene.particles = nullptr;
  scene.particlecount = 0;
  if (count <= 0) return;
  const std::string label = std::string(scene.name.view()) + " particle info ";
  void* block = MEMGET(int64_t{count} * int64_t{sizeof(_VNT_PARTICLE)}, label.c_str());
  scene.particles = static_cast<_VNT_PARTICLE*>(block);
  scene.particlecount = count;
  for (int32_t i = 0; i < count; ++i) {
    scene.particles[i] = _VNT_PARTICLE{};
    scene.particles[i].free = 1;
  }
}

void FreeParticles(_VNT_SCENE& scene) {
  if (scene.particles) {
    void* block = scene.particles;
    SYS_MemFree(&block);
  }
  scene.particles = nullptr;
  scene.particlecount = 0;
}

namespace {

// The one update of UpdateParticles and StepParticles: emission and motion
// are the same arithmetic whether or not the particles are drawn, so a
// stepped pool matches a drawn one exactly.
void update(_VNT_SCENE& scene, float frame, bool draw) {
  if (draw) {
    GLDISABLE(GL_CULL_FACE);
    GLENABLE(GL_DEPTH_TEST);
    GLDEPTHMASK(GL_FALSE);
    GLENABLE(GL_BLEND);
    GLBLENDFUNC(GL_ONE, GL_ONE);
    GLENABLE(GL_TEXTURE_2D);
  }

  // Camera-facing basis with Y as the vertical axis; looking straight along
  // Y leaves nothing to build it from, and the frame's particles stand still.
  const _VNT_VECTOR v = {CameraEye.x - CameraTarget.x, CameraEye.y - CameraTarget.y, CameraEye.z - CameraTarget.z};
  const DrawSpriteAxes axes = DrawSpriteAxesFor(v);
  if (axes.h == 0.0f || axes.n == 0.0f) {
    if (draw) GLDEPTHMASK(GL_TRUE);
    return;
  }

  emit(scene, frame);

  if (scene.particles && scene.objects) {
    for (int32_t k = 0; k < scene.particlecount; ++k) {
      _VNT_PARTICLE& p = scene.particles[k];
      if (p.free) continue;
      if (p.object < 0 || p.object >= scene.objectcount) {
        p.free = 1;  // its emitter is gone
        continue;
      }
      if (draw) {
        const _VNT_PARTICLEDATA& e = scene.objects[p.object].particle;
        GLBINDTEXTURE(GL_TEXTURE_2D, static_cast<GLuint>(e.particletex));
        float s = e.size;
        GLCOLOR3F(p.color.r, p.color.g, p.color.b);
        // An emitter without power has no fraction to fade by: f = 0.
        const float f = e.power != 0.0f ? p.power / e.power : 0.0f;
        if (p.colorattrib & 1) colour(p.color, f);
        if (p.colorattrib & 2) s = f * e.size;
        if (p.colorattrib & 4) colour(p.color, 1.0f - f);
        if (p.colorattrib & 8) s = (1.0f - f) * e.size;

        DrawSpriteQuad(p.position, s, axes.right, axes.up);
        ParticleCount += 1;
      }

      p.power -= p.deltapower;
      p.position = {p.position.x + p.velocity.x, p.position.y + p.velocity.y, p.position.z + p.velocity.z};
      if (p.power <= 0.0f) p.free = 1;
    }
  }
  if (draw) GLDEPTHMASK(GL_TRUE);
}

}  // namespace

void UpdateParticles(_VNT_SCENE& scene, float frame) { update(scene, frame, true); }

void StepParticles(_VNT_SCENE& scene, float frame) { update(scene, frame, false); }

void ResetParticles(_VNT_SCENE& scene) {
  for (int32_t i = 0; i < scene.particlecount && scene.particles; ++i) {
    scene.particles[i] = _VNT_PARTICLE{};
    scene.particles[i].free = 1;
  }
}
