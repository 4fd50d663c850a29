// Decoding through the sound-file library, from a path or a memory block.
#include "decoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The module runtime's SYS_OpenInputFd (Modules/InputFile.h) in the audio
// layer's terms, which links only OpenAL and libsndfile: opened without
// waiting (a FIFO without a writer would hold the open, and libsndfile's
// reads, for ever), kept only when it is a regular file.
audError open_regular(const std::string& path, int& fd) {
  // O_CLOEXEC keeps the descriptor from leaking into a program the process may start later.
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return AUD_ERROR_FILEOPEN;
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file tested is the very one
  // read afterwards, even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return AUD_ERROR_NOTFILE;
  }
  // O_NONBLOCK was wanted for the open alone. The other status flags are kept, and if they cannot
  // be read the descriptor stays as it is.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return AUD_OK;
}

// Frames decoded per library call; for stereo the scratch buffer holds 8192 floats.
constexpr size_t kScratchFrames = 4096;

sf_count_t mem_length(void* user) { return static_cast<audMemoryReader*>(user)->length; }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* r = static_cast<audMemoryReader*>(user);
  sf_count_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = r->pos; break;
    case SEEK_END: base = r->length; break;
    default: return -1;
  }
  // As with a file: before the start is refused, past the end is allowed
  // (reads there return nothing).
  if (offset < 0 && -offset > base) return -1;
  // Tested by subtraction, because base + offset itself could overflow.
  if (offset > 0 && offset > INT64_MAX - base) return -1;
  r->pos = base + offset;
  return r->pos;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
  auto* r = static_cast<audMemoryReader*>(user);
  if (count <= 0) return 0;
  if (r->pos >= r->length) return 0;
  // Cut to what is left: with length 100 and pos 90, a request for 20 bytes copies 10, and the
  // next one returns 0.
  const sf_count_t n = std::min(count, r->length - r->pos);
  std::copy_n(r->data + r->pos, n, static_cast<unsigned char*>(ptr));
  r->pos += n;
  return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t mem_tell(void* user) { return static_cast<audMemoryReader*>(user)->pos; }

}  // namespace

audError audDecoder::open(const audSource& source) {
  // An open decoder can be opened again: the old file goes first, and a failure below leaves the
  // decoder closed.
  close();
  SF_INFO info{};
  if (source.memory) {
    if (!source.data || source.length == 0) return AUD_ERROR_FORMAT;
    // The library gets a pointer to reader_ and passes it to each callback until sf_close, so the
    // cursor must be a member and not a local.
    reader_ = audMemoryReader{source.data, static_cast<int64_t>(source.length), 0};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    file_ = sf_open_virtual(&io, SFM_READ, &info, &reader_);
    if (!file_) return AUD_ERROR_FORMAT;
  } else {
    int fd = -1;
    if (const audError e = open_regular(source.path, fd); e != AUD_OK) return e;
    // SF_TRUE hands the descriptor over: sf_close closes it as well.
    file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file_) return AUD_ERROR_FORMAT;
  }
  // read() divides by the channel count and sizes its blocks from it, so nothing outside these
  // ranges may stay open.
  if (info.channels < 1 || info.channels > 2 || info.samplerate < 1 || info.samplerate > 384000 ||
      info.frames <= 0) {
    close();
    return AUD_ERROR_FORMAT;
  }
  channels_ = info.channels;
  rate_ = info.samplerate;
  scratch_.resize(kScratchFrames * static_cast<size_t>(channels_));
  return AUD_OK;
}

void audDecoder::close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  channels_ = 0;
  rate_ = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<float>().swap(scratch_);
}

bool audDecoder::seek(uint64_t frame) {
  // Larger values would turn negative in the signed sf_count_t.
  if (!file_ || frame > static_cast<uint64_t>(INT64_MAX)) return false;
  return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
}

size_t audDecoder::read(std::span<int16_t> out) {
  if (!file_) return 0;
  const size_t ch = static_cast<size_t>(channels_);
  // Whole frames only: room for 5 samples in stereo gives 2 frames, and the last sample is left
  // untouched.
  const size_t want = out.size() / ch;
  size_t done = 0;
  while (done < want) {
    const size_t ask = std::min(kScratchFrames, want - done);
    const sf_count_t got = sf_readf_float(file_, scratch_.data(), static_cast<sf_count_t>(ask));
    if (got <= 0) break;
    const size_t n = std::min(static_cast<size_t>(got), ask) * ch;
    int16_t* dst = out.data() + done * ch;
    for (size_t i = 0; i < n; ++i) dst[i] = audToPcm16(scratch_[i]);
    done += static_cast<size_t>(got);
    // A short block means the end of the stream, which saves a further call that would return
    // nothing.
    if (static_cast<size_t>(got) < ask) break;
  }
  return done;
}
