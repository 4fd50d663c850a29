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
#include "OutputFile.h"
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

namespace {

// Every name the staged files take in the show folder is a regular file or
// free: nothing else (a device, a FIFO, a folder) is replaced.
void check_targets(const fs::path& stage, const fs::path& root) {
  for (const char* folder : {"data", "textures"}) {
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(root / folder, ec);
    if (s.type() == fs::file_type::not_found) continue;
    if (s.type() != fs::file_type::directory)
      throw std::runtime_error((root / folder).string() + ": is not a folder");
    for (const fs::directory_entry& e : fs::directory_iterator(stage / folder)) {
      const fs::path target = root / folder / e.path().filename();
      const fs::file_status t = fs::symlink_status(target, ec);
      if (t.type() != fs::file_type::not_found && t.type() != fs::file_type::regular)
        throw std::runtime_error(target.string() + ": is not a regular file; nothing was replaced");
    }
  }
}

// The content into a staging folder, then renamed into ROOT/data and
// ROOT/textures; textures no longer written are removed.
void write_show(const fs::path& root, const fs::path& font_path) {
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
  check_targets(stage, root);
  for (const char* folder : {"data", "textures"}) {
    fs::create_directories(root / folder);
    for (const fs::directory_entry& e : fs::directory_iterator(stage / folder))
      fs::rename(e.path(), root / folder / e.path().filename());
  }
  for (const fs::directory_entry& e : fs::directory_iterator(root / "textures"))
    if (!written.count(e.path().filename().string())) fs::remove_all(e.path());
  fs::remove_all(stage);
}

int forge_main(int argc, char** argv) {
  CLI::App app{"qel-forge: writes the show's scenes, overlays, textures and music"};
  std::string out, icon;
  std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  bool quiet = false;
  CLI::Option* out_given = app.add_option("-o,--out", out, "show folder to write data/ and textures/ into");
  CLI::Option* icon_given = app.add_option("--icon", icon, "PNG file to write the 256 x 256 application icon to");
  app.add_option("--font", font_file, "TrueType font for the text textures");
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  CLI11_PARSE(app, argc, argv);
  if (!*out_given && !*icon_given) return app.exit(CLI::RequiredError("--out or --icon"));

  // The base library makes the executable's folder current: resolve first.
  OutputTarget root, icon_path;
  if (*out_given) root = CheckOutputFolder(out, true);
  if (*icon_given) icon_path = CheckOutputFile(icon);
  for (const OutputTarget* t : {&root, &icon_path})
    if (!t->error.empty()) {
      std::fprintf(stderr, "qel-forge: %s\n", t->error.c_str());
      return 1;
    }
  const fs::path font_path = fs::absolute(font_file);
  Base_init();
  SceneFile_init();
  SceneLoader_init();

  const auto started = std::chrono::steady_clock::now();
  try {
    if (!icon.empty()) ForgeWriteIcon(icon_path.path, ForgeLoadFont(font_path));
    if (!out.empty()) write_show(root.path, font_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-forge: %s\n", e.what());
    return 1;
  }
  if (!quiet && !out.empty()) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("qel-forge: wrote %s/data and %s/textures in %.1f s\n", root.path.c_str(), root.path.c_str(),
                seconds);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunToolMain("qel-forge", 1, forge_main, argc, argv); }
