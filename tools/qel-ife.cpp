// qel-ife: looks into ".ife" overlay files without running the show. No
// display, no GL: the overlay is read by the show's own loader with textures
// left out.
//
//   qel-ife eval FILE.ife --at TIME     the values every layer is drawn with at
//                                       TIME, as one JSON object
//   qel-ife keys FILE.ife               the loaded records (layers and keys) as JSON
//   qel-ife check FILE.ife [--textures DIR]
//                                       problems an author should know about
//
// Standard output carries only the JSON (or the check report); the loader's
// log goes to standard error. Exit codes (ExitCode.h): 0 done, also when
// check finds problems; 1 the file cannot be loaded (FileFailed) or the
// command line is wrong (IfeUsage).
#include "Base.h"
#include "ExitCode.h"
#include "InputError.h"
#include "OutputFile.h"
#include "ife.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Floats are stored and printed as 32-bit values, so every number reads back
// to the float the show uses; members keep their order.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

std::string str(const string255& s) { return std::string(s.view()); }

void print(const Json& j) {
  // Names are bytes from the file: anything that is not UTF-8 is replaced.
  std::cout << j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) << "\n";
}

// The whole overlay: its header values and the layers made for it.
void print_overlay(const ife_interface& overlay, Json layers) {
  Json out;
  out["layercount"] = overlay.layercount;
  out["info"] = overlay.info;
  out["layers"] = std::move(layers);
  print(out);
}

Json layer_head(const ife_layer& layer) {
  Json j;
  j["name"] = str(layer.name);
  j["extra1"] = str(layer.extra1);
  j["extra2"] = str(layer.extra2);
  j["blend"] = layer.blend;
  j["keycount"] = layer.keycount;
  return j;
}

void eval(const ife_interface& overlay, float time) {
  Json layers = Json::array();
  for (int32_t i = 0; i < overlay.layercount; ++i) {
    const ife_layer& layer = overlay.layers[i];
    Json j = layer_head(layer);
    IfeValues v;
    const bool drawn = IfeLayerValues(layer, time, v);
    const std::pair<const char*, float> values[] = {
        {"x", v.x},         {"y", v.y},         {"angle", v.angle},
        {"width", v.width}, {"height", v.height}, {"red", v.red},
        {"green", v.green}, {"blue", v.blue},   {"alpha", v.alpha},
    };
    for (const auto& [key, value] : values) j[key] = drawn ? Json(value) : Json(nullptr);
    layers.push_back(std::move(j));
  }
  print_overlay(overlay, std::move(layers));
}

void keys(const ife_interface& overlay) {
  Json layers = Json::array();
  for (int32_t i = 0; i < overlay.layercount; ++i) {
    const ife_layer& layer = overlay.layers[i];
    Json j = layer_head(layer);
    Json ks = Json::array();
    for (int32_t k = 0; k < layer.keycount; ++k) {
      Json jk;
      IfeKeyValues(layer.keys[k], [&](const char* name, const auto& value) { jk[name] = value; });
      ks.push_back(std::move(jk));
    }
    j["keys"] = std::move(ks);
    layers.push_back(std::move(j));
  }
  print_overlay(overlay, std::move(layers));
}

void check(const ife_interface& overlay, const std::string& file, const std::string& textures) {
  int problems = 0;
  auto report = [&](int32_t i, const std::string& what) {
    std::cout << file << ": layer " << i << " \"" << PrintableBytes(overlay.layers[i].name.view()) << "\": " << what
              << "\n";
    ++problems;
  };
  for (int32_t i = 0; i < overlay.layercount; ++i) {
    const ife_layer& layer = overlay.layers[i];
    const std::string_view name = layer.name.view();
    if (!textures.empty() && name != "RT" && name != "GLOW") {
      const fs::path path = fs::path(textures) / fs::path(std::string(name));
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) report(i, "texture file not found: " + path.string());
    }
    if (layer.blend > 4)
      report(i, "unknown blend mode " + std::to_string(layer.blend) + " (keeps the blending of the layer before)");
    if (layer.keycount < 1) report(i, "no keys (the layer is not drawn)");
    for (int32_t k = 0; k < layer.keycount; ++k) {
      const ife_keys& key = layer.keys[k];
      if (k > 0 && key.frame < layer.keys[k - 1].frame)
        report(i, "key " + std::to_string(k) + " at frame " + std::to_string(key.frame) +
                      " is out of frame order (after frame " + std::to_string(layer.keys[k - 1].frame) + ")");
      if (key.interp > 2)
        report(i, "key " + std::to_string(k) + ": unknown interpolation type " + std::to_string(key.interp) +
                      " (moves linearly)");
    }
  }
  if (problems == 0)
    std::cout << file << ": ok, " << overlay.layercount << " layers\n";
  else
    std::cout << file << ": " << problems << (problems == 1 ? " problem\n" : " problems\n");
}

}  // namespace

static int ife_main(int argc, char** argv) {
  CLI::App app{"qel-ife: inspects .ife overlay files (no display, no GL)"};
  app.require_subcommand(1);

  std::string file;
  float at = 0.0f;
  std::string textures;

  CLI::App* c_eval = app.add_subcommand("eval", "print the values every layer is drawn with at a time, as JSON");
  c_eval->add_option("file", file, "overlay file (.ife)")->required();
  c_eval->add_option("--at", at, "time in key frame units")
      ->required()
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            float v = 0.0f;
            return CLI::detail::lexical_cast(s, v) && std::isfinite(v) ? "" : "not a finite number: " + s;
          },
          "TIME"));

  CLI::App* c_keys = app.add_subcommand("keys", "print the loaded layers and keys as JSON");
  c_keys->add_option("file", file, "overlay file (.ife)")->required();

  CLI::App* c_check = app.add_subcommand(
      "check", "report problems: missing texture files, keys out of order, unknown blend modes, layers without keys");
  c_check->add_option("file", file, "overlay file (.ife)")->required();
  c_check->add_option("--textures", textures, "texture folder to look for the layers' files in");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors exit 1 like every other failure of the tool; --help exits 0.
    const int code = app.exit(e);
    return code == 0 ? 0 : static_cast<int>(ExitCode::IfeUsage);
  }

  // The base library makes its own folder current; paths on the command line
  // stay relative to where the tool was started.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  Base_init();
  if (!ec) fs::current_path(cwd, ec);

  ife_interface overlay{};
  try {
    LoadOverlay(overlay, file, "textures", IfeTextures::None);
  } catch (const InputError& e) {
    std::fprintf(stderr, "qel-ife: %s\n", e.what());
    return static_cast<int>(ExitCode::FileFailed);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qel-ife: %s: out of memory\n", file.c_str());
    return static_cast<int>(ExitCode::FileFailed);
  }

  if (*c_eval)
    eval(overlay, at);
  else if (*c_keys)
    keys(overlay);
  else
    check(overlay, file, textures);
  FreeOverlay(overlay);
  return 0;
}

int main(int argc, char** argv) {
  return RunToolMain("qel-ife", static_cast<int>(ExitCode::FileFailed), ife_main, argc, argv);
}
