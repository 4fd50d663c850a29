// Base: registry, logging and the base library binding. See Base.h.
#include "Base.h"

#include "ExitCode.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>

// Loads the base services library at run time, binds its entry points to global pointers and keeps
// the two lists of procedures that start and stop the modules. Base_init has to come first,
// because LOG, PASSTR and MEMGET call straight through those pointers. Text for the log is cut to
// 255 characters and copied into a per-thread buffer from the library's own allocator. Registering
// fills one slot per level; SYS_SYSINIT walks the slots upwards, and SYS_SYSEXIT walks them
// downwards before it ends the process.
SYS_BaseInit_t SYS_BaseInit;
SYS_BaseDone_t SYS_BaseDone;
SYS_MemGet_t SYS_MemGet;
SYS_MemFree_t SYS_MemFree;
SYS_MemLiveBytes_t SYS_MemLiveBytes;
SYS_MemReport_t SYS_MemReport;
SYS_DbgLog_t SYS_DbgLog;
SYS_DbgPrintf_t SYS_DbgPrintf;
SYS_DbgSetHook_t SYS_DbgSetHook;
SYS_DlOpen_t SYS_DlOpen;
SYS_DlGetProc_t SYS_DlGetProc;
SYS_DlClose_t SYS_DlClose;
SYS_PathGet_t SYS_PathGet;
SYS_ZBound_t SYS_ZBound;
SYS_ZCompress_t SYS_ZCompress;
SYS_ZUncompress_t SYS_ZUncompress;

void* BASELIB;
std::string HOMEDIR;
std::string BASEDIR;

SYS_TExitListEntry INITLIST[SYS_LEVELS];
SYS_TExitListEntry EXITLIST[SYS_LEVELS];
bool INITSYSINITIALIZED;
bool EXITSYSINITIALIZED;

namespace {

// One per thread: a file is read on a worker while the frames log. A worker's
// buffer goes back when the worker ends; the main thread's lives as long as
// the process (the base library may be gone by the time it would go back).
const std::thread::id PASSTR_MAIN_THREAD = std::this_thread::get_id();
struct PasStrBuffer {
  char* data = nullptr;
  // The longest text the block can hold, not its size in bytes: PASSTR allocates five bytes more,
  // which leaves room for the terminating NUL.
  int32_t size = 0;
  ~PasStrBuffer() {
    if (!data || std::this_thread::get_id() == PASSTR_MAIN_THREAD || !SYS_MemFree) return;
    void* block = data;
    SYS_MemFree(&block);
  }
};
thread_local PasStrBuffer PASSTR_BUF;

constexpr size_t kMaxString = 255;

std::string_view cut(std::string_view s, size_t n) { return s.substr(0, std::min(s.size(), n)); }

// The stored name has no terminating NUL, so length alone marks its end. A 40-character name is
// kept as its first 32 characters with length 32.
SYS_TExitProcName make_name(std::string_view name) {
  SYS_TExitProcName n{};
  name = cut(name, sizeof n.text);
  n.length = static_cast<uint8_t>(name.size());
  std::memcpy(n.text, name.data(), name.size());
  return n;
}

std::string exe_dir() {
  char exe[PATH_MAX];
  // readlink does not terminate what it writes, so the string below is built from the returned
  // count.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  std::string p(exe, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// There is one slot per level: registering at a level that is already taken replaces the earlier
// entry, whatever its name.
void reg(SYS_TExitListEntry (&list)[SYS_LEVELS], bool& initialised, const char* tag,
         std::string_view NAME, int32_t LEVEL, SYS_TEXITPROC PROC) {
  if (LEVEL < 0 || LEVEL >= SYS_LEVELS) {
    LOG(std::string(tag) + "level " + std::to_string(LEVEL) + " out of range for " +
        std::string(cut(NAME, 32)));
    return;
  }
  if (!initialised) {
    std::memset(list, 0, sizeof list);
    initialised = true;
  }
  list[LEVEL] = {1, make_name(NAME), PROC};
}

void remove(SYS_TExitListEntry (&list)[SYS_LEVELS], std::string_view NAME) {
  // Cut to the same 32 characters as make_name, or a longer name would never match its stored
  // form.
  NAME = cut(NAME, 32);
  for (auto& e : list) {
    if (e.NAME.view() == NAME) {
      // Clearing VALID is enough to make both walks skip the slot; the name and procedure stay in
      // it.
      e.VALID = 0;
      return;
    }
  }
}

}  // namespace

void Base_init(const char* library) {
  std::string path = library ? library : exe_dir() + "/Modules/Base-w32.so";
  BASELIB = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!BASELIB) {
    // No log exists yet, and a dialog would block a headless run.
    std::fputs("Modules/Base-w32.so not found ...\n", stderr);
    QuitWith(ExitCode::BaseMissing);
  }
  const char* missing = nullptr;
  auto bind = [&missing](auto& ptr, const char* name) {
    ptr = reinterpret_cast<std::remove_reference_t<decltype(ptr)>>(dlsym(BASELIB, name));
    // Remembers just the first name that did not resolve and goes on binding, so the message below
    // names the earliest gap in this order.
    if (!ptr && !missing) missing = name;
  };
  bind(SYS_BaseInit, "SYS_BaseInit");
  bind(SYS_BaseDone, "SYS_BaseDone");
  bind(SYS_MemGet, "SYS_MemGet");
  bind(SYS_MemFree, "SYS_MemFree");
  bind(SYS_MemLiveBytes, "SYS_MemLiveBytes");
  bind(SYS_MemReport, "SYS_MemReport");
  bind(SYS_DbgLog, "SYS_DbgLog");
  bind(SYS_DbgPrintf, "SYS_DbgPrintf");
  bind(SYS_DbgSetHook, "SYS_DbgSetHook");
  bind(SYS_DlOpen, "SYS_DlOpen");
  bind(SYS_DlGetProc, "SYS_DlGetProc");
  bind(SYS_DlClose, "SYS_DlClose");
  bind(SYS_PathGet, "SYS_PathGet");
  bind(SYS_ZBound, "SYS_ZBound");
  bind(SYS_ZCompress, "SYS_ZCompress");
  bind(SYS_ZUncompress, "SYS_ZUncompress");
  if (missing) {
    // Some other library under the base library's name: every module calls
    // these entry points, so nothing can run without all of them.
    std::fprintf(stderr, "Modules/Base-w32.so is not the base library (%s lacks %s)\n", path.c_str(), missing);
    dlclose(BASELIB);
    BASELIB = nullptr;
    QuitWith(ExitCode::BaseMissing);
  }

  SYS_BaseInit(BASELIB, 0, nullptr, nullptr);
  // Level 0 is the last one SYS_SYSEXIT reaches, so the other shut-down procedures run while the
  // base library is still started.
  SYS_REGISTEREXITPROC("Release base lib ...", 0, SYSUNLOADBASE);
  HOMEDIR = cut(SYS_PathGet(2, ""), kMaxString);
  BASEDIR = cut(SYS_PathGet(1, ""), kMaxString);
  // Relative names such as "data/gears.vnt" in the asset table resolve against this folder, so
  // failing to enter it is fatal.
  if (chdir(BASEDIR.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter the base directory %s\n", BASEDIR.c_str());
    QuitWith(ExitCode::BaseMissing);
  }
}

void SYSUNLOADBASE() {
  // The library stays mapped: the shut-down log still writes through it.
  if (BASELIB && SYS_BaseDone) SYS_BaseDone();
}

void SYS_REGISTERINITPROC(std::string_view NAME, int32_t LEVEL, SYS_TEXITPROC PROC) {
  reg(INITLIST, INITSYSINITIALIZED, "[init] ", NAME, LEVEL, PROC);
}

void SYS_REGISTEREXITPROC(std::string_view NAME, int32_t LEVEL, SYS_TEXITPROC PROC) {
  reg(EXITLIST, EXITSYSINITIALIZED, "[exit] ", NAME, LEVEL, PROC);
}

void SYS_REMOVEINITPROC(std::string_view NAME) { remove(INITLIST, NAME); }
void SYS_REMOVEEXITPROC(std::string_view NAME) { remove(EXITLIST, NAME); }

void SYS_SYSINIT() {
  LOG("[init] --- subsystems");
  // A procedure registered during the walk at a higher level still runs in this pass; one
  // registered at the current or a lower level does not.
  for (int level = 0; level < SYS_LEVELS; ++level) {
    // Read anew at every level: a procedure may register further ones.
    const SYS_TExitListEntry e = INITLIST[level];
    if (!e.VALID) continue;
    LOG("[init] -------------------------");
    LOG(std::string("[init] call : ").append(e.NAME.view()));
    if (e.PROC) e.PROC();
  }
  LOG("[init] --- end");
}

void SYS_SYSEXIT(int32_t EXITNUM) {
  LOG("[exit] --- subsystems");
  for (int level = SYS_LEVELS - 1; level >= 0; --level) {
    const SYS_TExitListEntry e = EXITLIST[level];
    if (!e.VALID) continue;
    LOG(std::string("[exit] call : ").append(e.NAME.view()));
    if (e.PROC) e.PROC();
  }
  LOG("[exit]");
  // Keeps the low byte, which is what the system passes on as exit status: 258 ends as 2, and -1
  // as 255.
  QuitWith(static_cast<ExitCode>(EXITNUM & 0xFF));
}

// std::exit runs static destructors and the calling thread's thread_local ones, so on the main
// thread ~PasStrBuffer runs here and returns early.
void QuitWith(ExitCode code) { std::exit(static_cast<int>(code)); }

void* MEMGET(int64_t size, const char* label) {
  // The library takes a 32-bit size. A negative or larger request is not narrowed but treated like
  // a refused one; 0 is passed on.
  void* block = size >= 0 && size <= INT32_MAX ? SYS_MemGet(static_cast<int32_t>(size), label) : nullptr;
  if (!block) {
    LOG(std::string("Runtime error 1: no memory for ") + (label ? label : ""));
    QuitWith(ExitCode::OutOfMemory);
  }
  return block;
}

// This also forgets the level 0 entry made by Base_init, so SYSUNLOADBASE is not called at exit
// unless it is registered again.
void SYS_RegistryReset() {
  std::memset(INITLIST, 0, sizeof INITLIST);
  std::memset(EXITLIST, 0, sizeof EXITLIST);
  INITSYSINITIALIZED = false;
  EXITSYSINITIALIZED = false;
}

const char* PASSTR(std::string_view STR) {
  STR = cut(STR, kMaxString);
  const auto length = static_cast<int32_t>(STR.size());
  // The block is replaced only by a larger one: after a 100-character text, a 40-character one
  // reuses it, while a 200-character one gets a new block of 205 bytes.
  if (!PASSTR_BUF.data || length > PASSTR_BUF.size) {
    void* old = PASSTR_BUF.data;
    SYS_MemFree(&old);
    PASSTR_BUF.data = static_cast<char*>(SYS_MemGet(length + 5, "PasStr"));
    if (!PASSTR_BUF.data) {  // LOG itself needs this buffer
      std::fputs("Runtime error 1: no memory for PasStr\n", stderr);
      QuitWith(ExitCode::OutOfMemory);
    }
    PASSTR_BUF.size = length;
  }
  std::memcpy(PASSTR_BUF.data, STR.data(), STR.size());
  PASSTR_BUF.data[STR.size()] = '\0';
  return PASSTR_BUF.data;
}

void LOG(std::string_view STR) {
  std::string line(cut(STR, kMaxString));
  // The line feed counts towards the limit: 254 characters still get one, while a text that fills
  // all 255 goes out without it.
  if (line.size() < kMaxString) line.push_back('\n');
  SYS_DbgLog(PASSTR(line));
}

void _LOG(std::string_view STR) { SYS_DbgLog(PASSTR(STR)); }

// Handing the text over as an argument to "%s" keeps percent signs in it from being read as
// conversions.
void DLOG(std::string_view STR) { SYS_DbgPrintf("%s", PASSTR(STR)); }
