// Base services library ("Modules/Base-w32.so").
//
// Logging to standard error, labelled memory with live byte counts per label,
// dynamic library loading by the names the program uses, the program's paths
// and a zlib pair. Opened by the program with dlopen before anything else;
// see libs/include/base_api.h for the entry points.
#include "base_api.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every block starts with this header; the caller sees the bytes after it.
struct MemHeader {
  size_t size;
  const std::string* label;  // interned in BaseState::labels
  uint64_t magic;
  uint64_t mapped;  // bytes mapped for the block (header included), 0 for the heap's
};
constexpr uint64_t kMemMagic = 0x6c61626c6d656d31ULL;

// Blocks this large (a scene's arrays, an overlay's keys, a particle pool)
// are pages of their own, given back whole when freed: they come and go with
// files loaded again, and from the heap they would leave holes that the
// driver's smaller allocations in between keep from closing.
constexpr size_t kMappedBlock = 128 * 1024;

MemHeader* mem_allocate(size_t bytes) {
  if (bytes < kMappedBlock) return static_cast<MemHeader*>(std::calloc(1, bytes));
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* h = static_cast<MemHeader*>(p);
  h->mapped = bytes;  // the pages come zeroed
  return h;
}

void mem_release(MemHeader* h) {
  if (h->mapped) {
    munmap(h, h->mapped);
  } else {
    std::free(h);
  }
}

struct BaseState {
  std::mutex lock;  // memory and log may be used from the audio thread
  std::map<std::string, int64_t> labels;  // label -> live bytes
  SYS_DbgHook hook = nullptr;
  std::string path;
  std::string modules_dir;
};

BaseState& base() {
  static BaseState s;
  return s;
}

void write_all(int fd, const char* text, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

// Folder of this library, which is the show's Modules folder.
std::string modules_dir() {
  BaseState& s = base();
  if (s.modules_dir.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&modules_dir), &info) && info.dli_fname) {
      std::string p = info.dli_fname;
      size_t slash = p.rfind('/');
      s.modules_dir = slash == std::string::npos ? "." : p.substr(0, slash);
    } else {
      s.modules_dir = "Modules";
    }
  }
  return s.modules_dir;
}

}  // namespace

QEL_EXPORT int32_t SYS_BaseInit(void*, int32_t, char**, void** cpu) {
  if (cpu) *cpu = nullptr;  // no CPU record on this platform
  return 0;
}

QEL_EXPORT void SYS_BaseDone() {}

QEL_EXPORT void* SYS_MemGet(int32_t size, const char* label) {
  if (size < 0) return nullptr;
  MemHeader* h = mem_allocate(sizeof(MemHeader) + static_cast<size_t>(size));
  if (!h) return nullptr;
  BaseState& s = base();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.labels.try_emplace(label ? label : "").first;
  it->second += size;
  h->size = static_cast<size_t>(size);
  h->label = &it->first;
  h->magic = kMemMagic;
  return h + 1;
}

QEL_EXPORT void SYS_MemFree(void** block) {
  if (!block || !*block) return;
  MemHeader* h = static_cast<MemHeader*>(*block) - 1;
  if (h->magic != kMemMagic) std::abort();  // not ours, or freed twice
  {
    BaseState& s = base();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.labels.find(*h->label);
    if (it != s.labels.end()) it->second -= static_cast<int64_t>(h->size);
  }
  h->magic = 0;
  mem_release(h);
  *block = nullptr;
}

QEL_EXPORT int64_t SYS_MemLiveBytes(const char* label) {
  BaseState& s = base();
  std::lock_guard<std::mutex> g(s.lock);
  if (!label) {
    int64_t total = 0;
    for (const auto& [name, bytes] : s.labels) total += bytes;
    return total;
  }
  auto it = s.labels.find(label);
  return it == s.labels.end() ? 0 : it->second;
}

QEL_EXPORT void SYS_DbgLog(const char* text);

QEL_EXPORT void SYS_MemReport() {
  std::string report;
  {
    BaseState& s = base();
    std::lock_guard<std::mutex> g(s.lock);
    for (const auto& [name, bytes] : s.labels)
      if (bytes != 0) report += "[mem] " + name + ": " + std::to_string(bytes) + " bytes\n";
  }
  SYS_DbgLog(report.c_str());
}

QEL_EXPORT void SYS_DbgSetHook(SYS_DbgHook hook) {
  BaseState& s = base();
  std::lock_guard<std::mutex> g(s.lock);
  s.hook = hook;
}

QEL_EXPORT void SYS_DbgLog(const char* text) {
  if (!text) return;
  SYS_DbgHook hook;
  {
    BaseState& s = base();
    std::lock_guard<std::mutex> g(s.lock);
    hook = s.hook;
  }
  if (hook)
    hook(text);
  else
    write_all(2, text, std::strlen(text));
}

QEL_EXPORT __attribute__((format(printf, 1, 2))) void SYS_DbgPrintf(const char* format, ...) {
  if (!format) return;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  SYS_DbgLog(buf);
}

QEL_EXPORT void* SYS_DlOpen(const char* name) {
  if (!name) return nullptr;
  std::string file;
  if (std::strcmp(name, "OpenGL32.dll") == 0)
    file = "libGL.so.1";
  else if (std::strcmp(name, "glu32.dll") == 0)
    file = "libGLU.so.1";
  else if (std::strcmp(name, "TL") == 0 || std::strcmp(name, "WM") == 0)
    file = modules_dir() + "/" + name + ".so";
  else
    file = name;
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

QEL_EXPORT void* SYS_DlGetProc(void* lib, const char* name) {
  if (!lib || !name) return nullptr;
  return dlsym(lib, name);
}

QEL_EXPORT void SYS_DlClose(void* lib) {
  if (lib) dlclose(lib);
}

QEL_EXPORT const char* SYS_PathGet(int32_t kind, const char*) {
  BaseState& s = base();
  s.path.clear();
  if (kind == 1) {
    // The folder of the executable file itself: the kernel resolves every
    // symbolic link on the way to /proc/self/exe, so a link on PATH
    // (bin/qel -> ../lib/qel/qel) still leads to the show folder.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      s.path.assign(exe, static_cast<size_t>(n));
      size_t slash = s.path.rfind('/');
      if (slash != std::string::npos) s.path.resize(slash == 0 ? 1 : slash);
    }
  } else if (kind == 2) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/";
    }
    s.path = home;
  }
  return s.path.c_str();
}

QEL_EXPORT uint32_t SYS_ZBound(uint32_t src_len) {
  return static_cast<uint32_t>(compressBound(src_len));
}

QEL_EXPORT int32_t SYS_ZCompress(void* dst, uint32_t* dst_len, const void* src, uint32_t src_len) {
  if (!dst || !dst_len || (!src && src_len)) return -1;
  uLongf out = *dst_len;
  int r = compress2(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), src_len,
                    Z_BEST_COMPRESSION);
  *dst_len = static_cast<uint32_t>(out);
  return r == Z_OK ? 0 : r;
}

QEL_EXPORT int32_t SYS_ZUncompress(void* dst, uint32_t* dst_len, const void* src, uint32_t src_len) {
  if (!dst || !dst_len || (!src && src_len)) return -1;
  uLongf out = *dst_len;
  int r = uncompress(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), src_len);
  *dst_len = static_cast<uint32_t>(out);
  return r == Z_OK ? 0 : r;
}
