// Decoding of image files ahead of their upload, on the engine's workers
// (jobs.h).
//
// Decoding the show's images (JPEG and TGA through the texture loader) is
// most of the loading time and needs no GL context, so it can run while the
// drawing thread opens the window, starts the audio and uploads the images
// decoded before:
//
//   PrefetchTextures({"textures/a.jpg", "textures/b.tga"}, 1);
//   ... LoadTexture("textures/a.jpg", 1) ...  // takes the decoded image
//   FinishPrefetch();                          // frees what nobody took
//
// PrefetchTextures gives the workers `threads` tasks that decode the files in
// the order given, at most PREFETCH_AHEAD images ahead of what has been taken.
// TakePrefetchedImage(path) hands the decoded image of `path` over (the
// caller frees it with TXFREE): it waits when a worker is decoding that file
// right now, and returns null when no worker has started it (the caller
// then decodes it itself; the tasks skip it), when the file was not
// asked for or its decoding failed (the caller's own load reports why).
// Each file is handed over at most once. The images are the texture
// loader's own results, so a texture is the same whichever thread decoded
// it. DDS files are never prefetched (their decoding depends on loader
// options the drawing thread sets). A task ends when no file is left to
// decode; FinishPrefetch stops the tasks and waits for them, and also runs at
// exit.
#pragma once

#include "txbitmap.h"

#include <string>
#include <string_view>
#include <vector>

// Enough for every image of the show (about 50, some 40 MB decoded), so the
// workers decode them all while the window and the GL driver open; the bound
// keeps a long list of files from all being decoded at once.
inline constexpr int PREFETCH_AHEAD = 64;

void PrefetchTextures(std::vector<std::string> paths, int threads);
txBitmap* TakePrefetchedImage(std::string_view path);
// Waits until the tasks have nothing left they may decode now (for tests).
void WaitForPrefetch();
void FinishPrefetch();
