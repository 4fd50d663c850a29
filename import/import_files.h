// File helpers of the model importer, shared by the glTF and OBJ readers and
// the scene writer (import_files.cpp). Every read is bounded and every name a
// model gives is resolved inside the model's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Reads a whole file of at most `limit` bytes; InputError naming it otherwise.
std::vector<uint8_t> ImportReadFile(const std::filesystem::path& path, uint64_t limit);
// `uri` as a file inside `folder` (no absolute paths, no "..", no scheme);
// false when it points elsewhere.
bool ImportResolve(const std::filesystem::path& folder, const std::string& uri, std::filesystem::path& out);
// "png", "jpg", "bmp", "tga", "dds" for bytes the texture loader reads
// (TGA only when `tga_by_name` says the file was called .tga), else "".
std::string ImportImageKind(std::span<const uint8_t> bytes, bool tga_by_name);
// A file name safe for the textures folder: letters, digits, '-', '_', '.'.
std::string ImportSafeName(const std::string& s);
