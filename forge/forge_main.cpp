// qel-forge: writes the show's content into a show folder.
//
//   qel-forge --out build/show [--font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf]
//   qel-forge --icon build/qel.png
//
// Creates OUT/data (seven ".vnt" scenes, thirteen ".ife" overlays,
// music.ogg) and OUT/textures (every image they name; any other file there
// is removed). Everything is written into an empty staging folder first,
// then renamed over the old files one by one, so the folders stay and a
// show playing with --watch sees only whole files. The output is the same
// on every run. The build runs it
// for build/show; run it by hand after changing the content code, or point
// --out at another folder to compare. --icon writes the desktop entry's
// 256 x 256 PNG icon (with or without --out); the build puts it beside the
// show folder, not in it.
#include "Base.h"
#include "forge.h"
#include "forge_music.h"
#include "scene.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  CLI::App app{"qel-forge: writes the show's scenes, overlays, textures and music"};
  std::string out, icon;
  std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  bool quiet = false;
  app.add_option("-o,--out", out, "show folder to write data/ and textures/ into");
  app.add_option("--icon", icon, "PNG file to write the 256 x 256 application icon to");
  app.add_option("--font", font_file, "TrueType font for the text textures");
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  CLI11_PARSE(app, argc, argv);
  if (out.empty() && icon.empty()) return app.exit(CLI::RequiredError("--out or --icon"));

  // The base library makes the executable's folder current: resolve first.
  const fs::path root = out.empty() ? fs::path() : fs::absolute(out);
  const fs::path icon_path = icon.empty() ? fs::path() : fs::absolute(icon);
  const fs::path font_path = fs::absolute(font_file);
  Base_init();
  SceneFile_init();
  SceneLoader_init();

  const auto started = std::chrono::steady_clock::now();
  try {
    if (!icon.empty()) ForgeWriteIcon(icon_path, ForgeLoadFont(font_path));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-forge: %s\n", e.what());
    return 1;
  }
  if (out.empty()) return 0;
  try {
    const fs::path stage = root / ".qel-forge-new";
    const fs::path data = stage / "data", textures = stage / "textures";
    fs::remove_all(stage);
    fs::create_directories(data);
    fs::create_directories(textures);

    const ForgeScore score = ForgeBuildScore();
    // The music takes longest; it runs beside the pictures.
    std::exception_ptr music_error;
    std::thread music([&] {
      try {
        ForgeWriteOgg(ForgeRenderMusic(score), data / "music.ogg");
      } catch (...) {
        music_error = std::current_exception();
      }
    });
    std::set<std::string> written, named;
    try {
      const ForgeFont font = ForgeLoadFont(font_path);
      written = ForgeWriteTextures(textures, font);
      named = ForgeWriteOverlays(data, score);
      const std::set<std::string> scene_textures = ForgeWriteScenes(data);
      named.insert(scene_textures.begin(), scene_textures.end());
    } catch (...) {
      music.join();
      throw;
    }
    music.join();
    if (music_error) std::rethrow_exception(music_error);
    for (const std::string& name : named)
      if (!written.count(name)) throw std::runtime_error("content names a texture that was not written: " + name);
    for (const char* folder : {"data", "textures"}) {
      fs::create_directories(root / folder);
      for (const fs::directory_entry& e : fs::directory_iterator(stage / folder))
        fs::rename(e.path(), root / folder / e.path().filename());
    }
    for (const fs::directory_entry& e : fs::directory_iterator(root / "textures"))
      if (!written.count(e.path().filename().string())) fs::remove_all(e.path());
    fs::remove_all(stage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-forge: %s\n", e.what());
    return 1;
  }
  if (!quiet) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("qel-forge: wrote %s/data and %s/textures in %.1f s\n", root.c_str(), root.c_str(), seconds);
  }
  return 0;
}
