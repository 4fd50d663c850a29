// File watcher: which of a set of files changed, through inotify on their
// folders (no thread, no new dependency).
//
//   FileWatch w;
//   WatchStart(w, {"data/gears.vnt", "textures/marble.jpg"});
//   ... between two frames:
//   for (const WatchChange& c : WatchChanged(w, SDL_GetTicks64(), 100)) reload(c.file);
//   WatchStop(w);
//
// A file counts as changed when it is written and closed, renamed or moved
// over, created, deleted or moved away (a directory made in its place is a
// creation too). Events are coalesced per file: a file is handed out once its
// last event is `quiet_ms` old, so a writer that closes a file a thousand
// times in a second costs one reload after it stops. When a folder itself is
// deleted or moved away its watch is set up again on a later call, once the
// folder is back, and every file in it counts as changed; when the kernel's
// event queue overflows, every file counts as changed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FileWatch {
  int fd = -1;                               // the inotify instance, -1 none
  std::map<std::string, int> folders;        // folder -> watch descriptor, -1 while it is gone
  std::set<std::string> files;               // the watched files, as the caller names them
  struct Pending {
    uint64_t first, last;  // times of the first and the last event (ms)
  };
  std::map<std::string, Pending> pending;    // changed files
};

// A file handed out by WatchChanged, with the time of the first event of
// its burst of changes.
struct WatchChange {
  std::string file;
  uint64_t since_ms;
};

// Watches `files` (paths relative to the current directory or absolute).
// False, with a reason in `error`, when inotify cannot be had; a folder that
// does not exist yet is watched once it appears.
bool WatchStart(FileWatch& watch, const std::vector<std::string>& files, std::string* error = nullptr);
// Adds files to an active watch (those it has are left as they are).
void WatchAdd(FileWatch& watch, const std::vector<std::string>& files);
void WatchStop(FileWatch& watch);

// Reads every event that is waiting (never blocks) and returns the files
// whose last event is at least `quiet_ms` before `now_ms`, by name order;
// they are no longer pending.
std::vector<WatchChange> WatchChanged(FileWatch& watch, uint64_t now_ms, uint32_t quiet_ms);
