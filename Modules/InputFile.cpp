// Opening files for reading without blocking on what is not a regular file
// (InputFile.h).
#include "InputFile.h"

#include "InputError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Opens files for reading and turns away whatever is not a regular file. The check runs on the
// open descriptor, so it judges the very file that will be read. Both stream functions build on
// it: one lets the InputError through, the other returns null instead.
int SYS_OpenInputFd(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw InputError(path, "", kNotRegularFile);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* SYS_OpenInputFile(const std::string& path) {
  const int fd = SYS_OpenInputFd(path);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    // close may overwrite errno, which callers read to word their message.
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

std::FILE* SYS_TryOpenInputFile(const std::string& path) {
  try {
    return SYS_OpenInputFile(path);
  } catch (const InputError&) {
    return nullptr;
  }
}
