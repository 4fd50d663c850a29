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
#pragma once

#include "vnt_types.h"

#include <string>
#include <string_view>

void SaveSceneConfig(const _VNT_SCENE& scene, std::string_view path);
void LoadSceneConfig(_VNT_SCENE& scene, std::string_view path);
void DumpSceneGeometry(const _VNT_SCENE& scene, std::string_view base);

// The same on memory: the text SaveSceneConfig writes, and the reader applied
// to a text (`file` names it in error messages).
std::string SceneConfigText(const _VNT_SCENE& scene);
void SceneConfigApply(_VNT_SCENE& scene, std::string_view text, std::string_view file);
