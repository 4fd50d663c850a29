// Interface of the base services library "Modules/Base-w32.so".
//
// The program opens the library by path and fetches these entry points by
// name (see Modules/Base.h); nothing links against it. All entry points use
// the C calling convention. This header holds the function types only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// SYS_BaseInit(library handle, argc, argv, address of the CPU record pointer).
using SYS_BaseInit_t = int32_t (*)(void* lib, int32_t argc, char** argv, void** cpu);
using SYS_BaseDone_t = void (*)();

// Labelled memory: every block remembers its label; the library keeps the
// live byte count per label.
using SYS_MemGet_t = void* (*)(int32_t size, const char* label);
using SYS_MemFree_t = void (*)(void** block);  // address of the pointer variable
// Live bytes under one label (nullptr: all labels).
using SYS_MemLiveBytes_t = int64_t (*)(const char* label);
// Writes one "label: bytes in blocks" line per live label through SYS_DbgLog.
using SYS_MemReport_t = void (*)();

// Debug log: standard error, unbuffered. A hook, when set, receives every
// text instead (tests use it to capture the log).
using SYS_DbgLog_t = void (*)(const char* text);
using SYS_DbgPrintf_t = void (*)(const char* format, ...);
using SYS_DbgHook = void (*)(const char* text);
using SYS_DbgSetHook_t = void (*)(SYS_DbgHook hook);

// Libraries by the names the program uses: "OpenGL32.dll", "glu32.dll",
// "TL", "WM"; any other name is passed to dlopen unchanged.
using SYS_DlOpen_t = void* (*)(const char* name);
using SYS_DlGetProc_t = void* (*)(void* lib, const char* name);
using SYS_DlClose_t = void (*)(void* lib);

// Paths: kind 1 the base directory (the executable's folder), kind 2 the
// home directory. The text stays valid until the next call.
using SYS_PathGet_t = const char* (*)(int32_t kind, const char* name);

// zlib. Both return 0 on success and set *dst_len to the bytes written.
using SYS_ZBound_t = uint32_t (*)(uint32_t src_len);
using SYS_ZCompress_t = int32_t (*)(void* dst, uint32_t* dst_len, const void* src, uint32_t src_len);
using SYS_ZUncompress_t = int32_t (*)(void* dst, uint32_t* dst_len, const void* src, uint32_t src_len);

}  // extern "C"
