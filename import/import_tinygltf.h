// tinygltf as the importer uses it: no file system of its own (the importer
// supplies callbacks that keep reads inside the model's folder), no image
// decoding (images travel as their bytes) and no external images (the
// importer copies them itself). Every file that includes tiny_gltf.h goes
// through here so that all of them see the same configuration.
#pragma once

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_USE_CPP14

#include <tiny_gltf.h>
