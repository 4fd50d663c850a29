// Live reload of the show's files (qel --watch).
//
// ShowWatchFiles lists every file the show has loaded: the overlays and
// scenes of the asset table, every image in the texture table, and the music
// when it plays. ReloadShowFile loads one of them again through the loaders
// the start-up uses and puts the new version in place of the old one, which
// it releases (FreeOverlay; FreeSceneTextures and FreeScene; an image is
// loaded into its texture objects in place). When the new version cannot be
// used (the loader throws, an image it names cannot be loaded, a scene has
// no objects, the path is not a regular file) it throws InputError and the old version stays as it
// was.
//
// The player's part: ShowWatchStart watches those files, ShowWatchFrame runs
// between two frames (RunShow's between_frames): it reloads the files whose
// last change is 100 ms old, logs one line per reload, and until a good
// version of a failed file arrives draws its message at the bottom of the
// screen with the bitmap font. A changed scene, overlay or image is not read
// there: a worker thread reads, checks and prepares it (one file at a time; a
// particle scene's pools rebuilt to the show time as well, an image decoded)
// while the frames go on; the frames after it upload a scene's buffer objects
// a few objects at a time, then load the textures (or upload the image) and
// swap the new version in whole. The music is reloaded between two frames.
// ShowWatchStop stops a reading under way and joins the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// `music`: the music plays (the show is not muted), so its file counts too.
std::vector<std::string> ShowWatchFiles(bool music);

// Reloads `file` (named as in ShowWatchFiles). Show time `t` is where the
// particle state of a reloaded particle scene is rebuilt for (as --start
// does) and where reloaded music goes on playing. A name the show has not
// loaded is left alone. Throws InputError (old version kept).
void ReloadShowFile(const std::string& file, uint32_t t, bool music);

// False (after a log line) when no watcher can be had; the show then plays
// without it.
bool ShowWatchStart(bool music);
void ShowWatchFrame(uint32_t t);
// Ends the watch (a scene reload under way is stopped and its worker joined)
// and forgets the problems: the module's state back to its start.
void ShowWatchStop();
// True while a changed scene, overlay or image waits, is read or is uploaded.
bool ShowWatchBusy();
// Runs on the worker after the file is read, before the frames see the job
// done, with the job's stop flag (tests hold the job there until they let it
// go or stop the watch); ShowWatchStop forgets it.
void SetSceneReloadHook(std::function<void(const std::atomic<bool>& stop)> hook);
// The files whose last reload failed, with the message on screen.
const std::map<std::string, std::string>& ShowWatchProblems();
