// File watcher. See watch.h.
#include "watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Watches folders rather than single files, so a file that is replaced by a rename or does not
// exist yet is still noticed. WatchChanged drives the work: it retries lost folders, turns waiting
// events into pending entries, then hands out those that have been quiet long enough. All state
// lives in the caller's FileWatch.
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

std::string folder_of(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string join(const std::string& folder, const char* name) {
  // The result is looked up in w.files by exact text, so a bare name such as gears.vnt, whose
  // folder is ".", must come back without a "./" prefix.
  return folder == "." ? std::string(name) : folder + "/" + name;
}

void mark(FileWatch& w, const std::string& file, uint64_t now) {
  // An existing entry keeps its first time; only last moves. Events at 1000 and 1040 give {1000,
  // 1040}, ready at 1140 with a quiet time of 100.
  auto [it, added] = w.pending.try_emplace(file, FileWatch::Pending{now, now});
  it->second.last = now;
}

void mark_folder(FileWatch& w, const std::string& folder, uint64_t now) {
  for (const std::string& f : w.files)
    if (folder_of(f) == folder) mark(w, f, now);
}

// Watches set up again for folders that were gone and are back.
void rewatch(FileWatch& w, uint64_t now) {
  for (auto& [folder, wd] : w.folders) {
    if (wd >= 0) continue;
    wd = inotify_add_watch(w.fd, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    // Changes made while no watch was in place raised no events, so every file here is assumed
    // changed.
    if (wd >= 0) mark_folder(w, folder, now);
  }
}

// At most this many reads per call: a writer faster than the reader cannot
// keep the frame waiting; what is left is read at the next call.
constexpr int kMaxReads = 64;

void read_events(FileWatch& w, uint64_t now) {
  alignas(inotify_event) char buffer[16384];
  for (int reads = 0; reads < kMaxReads; ++reads) {
    const ssize_t n = read(w.fd, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: nothing more waiting
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      // Handled before the folder loop because an overflow event carries descriptor -1, which
      // would match a folder that is gone.
      if (e->mask & IN_Q_OVERFLOW) {
        for (const std::string& f : w.files) mark(w, f, now);
        continue;
      }
      for (auto& [folder, wd] : w.folders) {
        if (wd != e->wd) continue;
        // A watch follows a moved folder to its new place, so it is removed here. The IN_IGNORED
        // that the removal queues then finds no folder with its descriptor.
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          // The folder went away (or moved): its files are gone from here.
          if (!(e->mask & IN_IGNORED)) inotify_rm_watch(w.fd, wd);
          wd = -1;
          mark_folder(w, folder, now);
        } else if (e->len > 0) {
          const std::string file = join(folder, e->name);
          if (w.files.count(file)) mark(w, file, now);
        }
        break;
      }
    }
  }
}

}  // namespace

bool WatchStart(FileWatch& w, const std::vector<std::string>& files, std::string* error) {
  WatchStop(w);
  w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w.fd < 0) {
    if (error) *error = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  WatchAdd(w, files);
  return true;
}

void WatchAdd(FileWatch& w, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (!w.files.insert(f).second) continue;
    auto [it, added] = w.folders.emplace(folder_of(f), -1);
    // Files in one folder share a watch. A failure stores -1, which makes rewatch try again at
    // each WatchChanged.
    if (added) it->second = inotify_add_watch(w.fd, it->first.c_str(), kFolderEvents | IN_ONLYDIR);
  }
}

void WatchStop(FileWatch& w) {
  if (w.fd >= 0) close(w.fd);
  w = FileWatch{};
}

std::vector<WatchChange> WatchChanged(FileWatch& w, uint64_t now, uint32_t quiet_ms) {
  std::vector<WatchChange> changed;
  if (w.fd < 0) return changed;
  rewatch(w, now);
  read_events(w, now);
  for (auto it = w.pending.begin(); it != w.pending.end();) {
    if (now >= it->second.last + quiet_ms) {
      changed.push_back({it->first, it->second.first});
      it = w.pending.erase(it);
    } else {
      ++it;
    }
  }
  return changed;
}
