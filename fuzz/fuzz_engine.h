// The scene engine without its base library, for fuzz targets: allocation
// and logging entry points pointed at malloc/free and a silent log, and the
// scene file tables set up.
#pragma once

#include "Base.h"
#include "scene.h"

#include <cstdint>
#include <cstdlib>

inline void FuzzEngineInit() {
  SYS_MemGet = [](int32_t size, const char*) { return std::malloc(static_cast<size_t>(size > 0 ? size : 1)); };
  SYS_MemFree = [](void** block) {
    std::free(*block);
    *block = nullptr;
  };
  SYS_DbgLog = [](const char*) {};
  SceneFile_init();
  SceneLoader_init();
}
