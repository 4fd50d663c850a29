// Scene configuration text and geometry dump.
//
// The configuration text lets an author inspect and tune a loaded scene
// without re-exporting it: camera lens values, material, object and light
// settings, one "key=value" line each, records addressed by name:
//
//   camerafov=0.7854
//   material(steel).diffuse=0.8000,0.8000,0.9000
//   object(J_gear01).passno=1
//   light(sun).enabled=1
//
// SaveSceneConfig writes every configurable field of a scene; LoadSceneConfig
// reads such a file into an already loaded scene, overwriting only the fields
// that have a line, and recomputes maxpass. DumpSceneGeometry writes the
// vertices and faces of every object as two plain text files, base + "v" and
// base + "f".
//
// Reader rules worth knowing: lines starting with "#" are comments; a name
// that matches no record addresses record 0 of its table (the last record
// wins when several share a name), and lines addressing an empty table are
// ignored; floats and the material integers read leniently (not a complete
// number = 0); the object integers (material, rendermode, passno, colorattrib,
// newparticle) read strictly and throw InputError naming the file and line.
// I/O failures throw InputError too. Line ends are "\n" (a "\r" before it is
// tolerated on reading).
//
// Beside what it applies, the reader returns every line it could not apply
// as written: a name that matches no record, an unknown key or keyword, a
// value that is not a complete number (or a boolean that is neither 1 nor 0,
// a byte outside 0 to 255), a triple without three parts, a line without "=",
// a line longer than 255 characters. Those lines are still applied the
// format's way, so a caller that ignores the list reads the format exactly;
// the tools refuse a text with any such line unless asked to be lenient:
//
//   for (const SceneConfigProblem& p : LoadSceneConfig(scene, "look.cfg"))
//     puts(SceneConfigProblemText("look.cfg", p, true).c_str());
//   // look.cfg: line 3: no material is named "nosuch" (the format's reading
//   // changes material 0 ("brass") instead)
#pragma once

#include "vnt_types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One line the reader could not apply as written; texts are printable.
struct SceneConfigProblem {
  size_t line;          // 1-based
  std::string problem;  // what is wrong with the line
  std::string effect;   // what the format's reading does with it instead
};

void SaveSceneConfig(const _VNT_SCENE& scene, std::string_view path);
std::vector<SceneConfigProblem> LoadSceneConfig(_VNT_SCENE& scene, std::string_view path);
void DumpSceneGeometry(const _VNT_SCENE& scene, std::string_view base);

// The same on memory: the text SaveSceneConfig writes, and the reader applied
// to a text (`file` names it in error messages).
std::string SceneConfigText(const _VNT_SCENE& scene);
std::vector<SceneConfigProblem> SceneConfigApply(_VNT_SCENE& scene, std::string_view text, std::string_view file);
// "FILE: line N: problem", with " (effect)" when `effect` is set.
std::string SceneConfigProblemText(std::string_view file, const SceneConfigProblem& problem, bool effect);
