// A recorder on the GL and GLU pointer table, for tests and benchmarks of the
// render paths.
//
// GLHooksInstall() points every bound entry point of GLProcs.inc at a
// wrapper that appends the call (its GL name and its scalar arguments;
// pointer arguments are recorded as 0) to GLCalls and then forwards it to the
// real entry point, or, with GLHooksForward false, returns without calling
// anything (a do-nothing GL: integer and pointer results are 0).
// GLHooksRemove() puts the real entry points back. Recording can be switched
// off with GLHooksRecord.
//
//   GLHooksInstall(); GLCalls.clear();
//   RenderScene(scene, 0);
//   GLHooksRemove();
//   for (const GLCall& c : GLCalls) ...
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
    if (GLHooksForward) return real(a...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  static void install(const char* n) {
    if (*PP == nullptr || *PP == &call) return;
    real = *PP;
    name = n;
    *PP = &call;
  }
  static void remove() {
    if (*PP == &call) *PP = real;
  }
};

}  // namespace gl_hooks

inline void GLHooksInstall() {
#define QGL_CORE(P, n) gl_hooks::Hook<&P>::install(#n);
#define QGL_EXT(P, n) gl_hooks::Hook<&P>::install(#n);
#define QGLU(P, n) gl_hooks::Hook<&P>::install(#n);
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

// Installs the hooks for the lifetime of the object.
struct GLHookScope {
  explicit GLHookScope(bool forward = true) {
    GLHooksInstall();
    GLHooksForward = forward;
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
