// The particle system: a pool of particles per scene, emitted by objects whose
// emitter settings are on, flying in straight lines and drawn as additive,
// textured, camera-facing squares.
//
//   SetupParticles(scene, count)  allocates the pool (labelled
//                                 "<scene name> particle info "), all free
//   UpdateParticles(scene, frame) once per displayed frame, after RenderScene
//                                 of the same scene: emits, draws, advances
//   StepParticles(scene, frame)   the same update without drawing: what a
//                                 frame does to the pool and the generator
//   ResetParticles(scene)         all particles free again, as after set-up
//   FreeParticles(scene)          gives the pool back
//
// One update moves a particle by its velocity and lowers its power by its
// delta; the simulation does not look at elapsed time. A full pool keeps
// emitting into its last slot. Particles are placed in world space through
// the camera RenderScene left on the modelview matrix, and face the camera
// of CameraEye/CameraTarget.
//
// Velocity spread comes from the engine's own pseudo-random generator, so
// every run of the show draws the same particles: SplitMix64 (a 64-bit
// mixer over a Weyl sequence with step 0x9E3779B97F4A7C15), starting from
// PARTICLE_RANDOM_SEED when the program (or a thread) starts; each thread has
// its own generator. A whole number
// in [0, n) is drawn by rejection: 64-bit outputs below 2^64 mod n are
// thrown away and the rest taken modulo n, so every value is equally likely.
#pragma once

#include "vnt_types.h"

#include <cstdint>

inline constexpr uint64_t PARTICLE_RANDOM_SEED = 0x5EED0F0A11B10B5ULL;

void SetupParticles(_VNT_SCENE& scene, int32_t count);
void UpdateParticles(_VNT_SCENE& scene, float frame);
void StepParticles(_VNT_SCENE& scene, float frame);
void ResetParticles(_VNT_SCENE& scene);
void FreeParticles(_VNT_SCENE& scene);

// Restarts the generator from `seed`.
void ParticleRandomSeed(uint64_t seed);
// Restarts the generator from PARTICLE_RANDOM_SEED, the state it starts the
// process with (called by Engine_init).
void ResetParticleRandom();
// The generator's state, to put back with ParticleRandomSeed.
uint64_t ParticleRandomState();
// The next 64-bit output of the generator.
uint64_t ParticleRandomNext();
// A uniformly distributed whole number in [0, n); n must be at least 1.
uint64_t ParticleRandom(uint64_t n);

// Velocity component of a new particle: base + (R - m) / 10000 with
// n = round(10000 x spread), m = round(5000 x spread) (halves to even) and R
// drawn from [0, n). A spread whose n is below 1 adds nothing and draws
// nothing.
float ParticleVelocity(float base, float spread);
