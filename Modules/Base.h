// Base: the module runtime every other module builds on.
//
//  - The start-up and shut-down registry: a module enters the procedure that
//    starts it and the one that shuts it down, each at a level 0..31;
//    SYS_SYSINIT runs the start-up list upwards, SYS_SYSEXIT the shut-down
//    list downwards and then ends the process.
//  - Logging: LOG (adds a line feed), _LOG (does not), DLOG (printf-style
//    channel of the base library, used with one finished text).
//  - The binding of the base services library "Modules/Base-w32.so": its
//    entry points as pointer variables with their own names (SYS_MemGet,
//    SYS_DbgLog, ...), HOMEDIR and BASEDIR.
//
// Base_init loads the library and must run before any other module; see
// ShowModulesInit (app/startup.cpp) for the order in which the program
// initialises modules.
#pragma once

#include "base_api.h"

#include <cstdint>
#include <string>
#include <string_view>

// --- bound entry points of the base library ---------------------------------
extern SYS_BaseInit_t SYS_BaseInit;
extern SYS_BaseDone_t SYS_BaseDone;
extern SYS_MemGet_t SYS_MemGet;
extern SYS_MemFree_t SYS_MemFree;
extern SYS_MemLiveBytes_t SYS_MemLiveBytes;
extern SYS_MemReport_t SYS_MemReport;
extern SYS_DbgLog_t SYS_DbgLog;
extern SYS_DbgPrintf_t SYS_DbgPrintf;
extern SYS_DbgSetHook_t SYS_DbgSetHook;
extern SYS_DlOpen_t SYS_DlOpen;
extern SYS_DlGetProc_t SYS_DlGetProc;
extern SYS_DlClose_t SYS_DlClose;
extern SYS_PathGet_t SYS_PathGet;
extern SYS_ZBound_t SYS_ZBound;
extern SYS_ZCompress_t SYS_ZCompress;
extern SYS_ZUncompress_t SYS_ZUncompress;

extern void* BASELIB;      // handle of the base library, null when not loaded
extern std::string HOMEDIR;  // at most 255 characters
extern std::string BASEDIR;  // the executable's folder; the current directory

// Loads and binds the base library, starts it, registers its shut-down
// procedure at level 0, takes HOMEDIR and BASEDIR and makes BASEDIR current.
// `library` defaults to <executable folder>/Modules/Base-w32.so. A missing
// library writes "Modules/Base-w32.so not found ..." to standard error, and a
// library that lacks one of the entry points a message naming it; both end
// the process with exit code 1.
void Base_init(const char* library = nullptr);

// Shut-down procedure "Release base lib ...".
void SYSUNLOADBASE();

// --- registry ---------------------------------------------------------------
using SYS_TEXITPROC = void (*)();

// A name of at most 32 characters: a length byte and 32 character bytes.
struct SYS_TExitProcName {
  uint8_t length;
  char text[32];
  std::string_view view() const { return {text, length}; }
};

struct SYS_TExitListEntry {
  int32_t VALID;
  SYS_TExitProcName NAME;
  SYS_TEXITPROC PROC;
};

inline constexpr int SYS_LEVELS = 32;
extern SYS_TExitListEntry INITLIST[SYS_LEVELS];
extern SYS_TExitListEntry EXITLIST[SYS_LEVELS];
extern bool INITSYSINITIALIZED;
extern bool EXITSYSINITIALIZED;

// A level outside 0..31 is refused with a log line.
void SYS_REGISTERINITPROC(std::string_view NAME, int32_t LEVEL, SYS_TEXITPROC PROC);
void SYS_REGISTEREXITPROC(std::string_view NAME, int32_t LEVEL, SYS_TEXITPROC PROC);
void SYS_REMOVEINITPROC(std::string_view NAME);
void SYS_REMOVEEXITPROC(std::string_view NAME);
void SYS_SYSINIT();
[[noreturn]] void SYS_SYSEXIT(int32_t EXITNUM);

// Empties both lists and their flags (tests).
void SYS_RegistryReset();

// --- logging ----------------------------------------------------------------
// Strings are cut to 255 characters, as the system's string type holds.
void LOG(std::string_view STR);
void _LOG(std::string_view STR);
void DLOG(std::string_view STR);

// --- memory -----------------------------------------------------------------
// A block of `size` bytes from SYS_MemGet for what the program cannot go on
// without. A size beyond what the library takes, or a refused allocation,
// logs "Runtime error 1: no memory for LABEL" and ends the process with
// ExitCode::OutOfMemory.
void* MEMGET(int64_t size, const char* label);

// NUL-terminated copy of STR (cut to 255) in the one shared buffer; valid
// until the next call.
const char* PASSTR(std::string_view STR);
