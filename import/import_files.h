// File helpers of the model importer, shared by the glTF and OBJ readers and
// the scene writer (import_files.cpp). Every read is bounded and every name a
// model gives is resolved inside the model's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Reads a whole regular file of at most `limit` bytes (opened without
// waiting: SYS_OpenInputFile); InputError naming it otherwise.
std::vector<uint8_t> ImportReadFile(const std::filesystem::path& path, uint64_t limit);
// `uri` as a file inside `folder` (no absolute paths, no "..", no scheme);
// false when it points elsewhere.
bool ImportResolve(const std::filesystem::path& folder, const std::string& uri, std::filesystem::path& out);
// "png", "jpg", "bmp", "tga", "dds" for bytes the texture loader reads
// (TGA only when `tga_by_name` says the file was called .tga), else "".
std::string ImportImageKind(std::span<const uint8_t> bytes, bool tga_by_name);
// A file name safe for the textures folder: letters, digits, '-', '_', '.'.
std::string ImportSafeName(const std::string& s);
// Width and height from the header of an image of `kind` (as
// ImportImageKind says); false when the header does not tell.
bool ImportImageSize(std::span<const uint8_t> bytes, const std::string& kind, uint64_t& width, uint64_t& height);
// Why an image is too large to carry over (more than TX_MAX_SIDE a side or
// TX_MAX_PIXELS in all, the texture loader's bounds), told from its header
// before anything is decoded; "" when it is not.
std::string ImportImageTooLarge(std::span<const uint8_t> bytes, const std::string& kind);
