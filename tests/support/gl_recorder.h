// The recorder on the GL and GLU pointer table, for every test (and the
// render benchmark) that checks which GL calls code makes, in which order.
//
// GLHooksInstall() points every bound entry point of GLProcs.inc at a
// wrapper that appends the call (its GL name and its scalar arguments;
// pointer arguments are recorded as 0) to GLCalls and then forwards it to the
// real entry point, or, with GLHooksForward false, returns without calling
// anything (a do-nothing GL: integer and pointer results are 0).
// GLHooksRemove() puts the real entry points back. Recording can be switched
// off with GLHooksRecord.
//
//   {
//     GLHookScope hooks;                 // or GLHooks::Swallow, GLHooks::SwallowAll
//     RenderScene(scene, 0);
//   }
//   for (const GLCall& c : GLCalls) ...  // kept until the next scope starts
//
// Tests turn GLCalls into whatever form they assert on (text lines, vertex
// lists), leaving out the calls they do not look at.
#pragma once

#include "GL.h"
#include "GLU.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct GLCall {
  std::string_view name;     // "glEnable"
  std::vector<double> args;  // scalars in order; pointers as 0
  double arg(size_t i) const { return i < args.size() ? args[i] : -1.0; }
  GLenum e(size_t i) const { return static_cast<GLenum>(arg(i)); }
};

inline std::vector<GLCall> GLCalls;
inline bool GLHooksForward = true;
inline bool GLHooksRecord = true;

namespace gl_hooks {

template <typename T>
double as_double(T v) {
  if constexpr (std::is_arithmetic_v<T>)
    return static_cast<double>(v);
  else
    return 0.0;
}

template <auto* PP, typename F = std::remove_reference_t<decltype(*PP)>>
struct Hook;

template <auto* PP, typename R, typename... A>
struct Hook<PP, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  static inline const char* name = "";

  static R call(A... a) {
    if (GLHooksRecord) GLCalls.push_back(GLCall{name, {as_double(a)...}});
    // An entry point hooked while unbound has nothing to forward to.
    if (GLHooksForward && real) return real(a...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  static void install(const char* n, bool unbound_too) {
    if (*PP == &call || (*PP == nullptr && !unbound_too)) return;
    real = *PP;
    name = n;
    *PP = &call;
  }
  static void remove() {
    if (*PP == &call) *PP = real;
  }
};

}  // namespace gl_hooks

// `unbound_too` hooks the entry points that are still null as well (no GL
// library loaded): they record and return, whatever GLHooksForward says.
inline void GLHooksInstall(bool unbound_too = false) {
#define QGL_CORE(P, n) gl_hooks::Hook<&P>::install(#n, unbound_too);
#define QGL_EXT(P, n) gl_hooks::Hook<&P>::install(#n, unbound_too);
#define QGLU(P, n) gl_hooks::Hook<&P>::install(#n, unbound_too);
#include "GLProcs.inc"
}

inline void GLHooksRemove() {
#define QGL_CORE(P, n) gl_hooks::Hook<&P>::remove();
#define QGL_EXT(P, n) gl_hooks::Hook<&P>::remove();
#define QGLU(P, n) gl_hooks::Hook<&P>::remove();
#include "GLProcs.inc"
  GLHooksForward = true;
  GLHooksRecord = true;
}

// What a hooked call does after it has been recorded.
enum class GLHooks {
  Forward,     // calls the real entry point
  Swallow,     // returns at once: a do-nothing GL over a real context
  SwallowAll,  // as Swallow, and the unbound entry points are hooked too: a
               // do-nothing GL in a process that has loaded no GL at all
};

// Installs the hooks for the lifetime of the object, with GLCalls emptied.
struct GLHookScope {
  explicit GLHookScope(GLHooks mode = GLHooks::Forward) {
    GLHooksInstall(mode == GLHooks::SwallowAll);
    GLHooksForward = mode == GLHooks::Forward;
    GLCalls.clear();
  }
  ~GLHookScope() { GLHooksRemove(); }
  GLHookScope(const GLHookScope&) = delete;
  GLHookScope& operator=(const GLHookScope&) = delete;
};

// Calls named `name`, in order.
inline std::vector<GLCall> GLCallsNamed(std::string_view name) {
  std::vector<GLCall> out;
  std::copy_if(GLCalls.begin(), GLCalls.end(), std::back_inserter(out),
               [&](const GLCall& c) { return c.name == name; });
  return out;
}
