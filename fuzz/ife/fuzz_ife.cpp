// Fuzz target for the ".ife" overlay reader: any bytes as an overlay file.
// The text is parsed as the loader parses it (no GL, no base library); a file
// that loads is then evaluated at its key frames, between them and far
// outside them, as DrawOverlay would, and its key lines are cut into fields
// again. A bad file must end in InputError, never in a crash.
#include "InputError.h"
#include "ife.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer; an empty file is covered by the tests.
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;
  IfeReader in{f, "fuzz.ife"};
  IfeFileText parsed;
  bool loaded = true;
  try {
    parsed = IfeParse(in);
  } catch (const InputError&) {
    loaded = false;
  }
  std::fclose(f);
  if (!loaded) return 0;

  if (parsed.layercount != static_cast<int32_t>(parsed.layers.size())) __builtin_trap();
  for (IfeLayerText& t : parsed.layers) {
    if (t.layer.keycount != static_cast<int32_t>(t.keys.size())) __builtin_trap();
    ife_layer layer = t.layer;
    layer.keys = t.keys.empty() ? nullptr : t.keys.data();
    std::vector<float> times = {-1e30f, 0.0f, 1e30f};
    for (const ife_keys& k : t.keys) {
      times.push_back(static_cast<float>(k.frame));
      times.push_back(static_cast<float>(k.frame) + 0.5f);
    }
    IfeValues v;
    for (float time : times) {
      const bool drawn = IfeLayerValues(layer, time, v);
      if (drawn != !t.keys.empty()) __builtin_trap();
    }
  }
  // The field cutter on the raw input's first line, any field number.
  const std::string first = text.substr(0, text.find('\n'));
  for (int32_t n = -1; n <= 12; ++n) (void)LineFieldReal(first, n);
  return 0;
}
