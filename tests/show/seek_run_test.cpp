// A run that starts part-way (a capture's piece) against the run it is part
// of: ShowSeekRun(from, k, fps) and the frame at its time give the pixels the
// run from `from` draws as its frame k, also where `from` is not a frame time
// of a run from 0 (so that stepping from 0 to the piece's start would not do).
#include "headless.h"
#include "test_support.h"
#include "timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(SeekRun, APieceStartsWithTheFrameOfTheWholeRun) {
  ASSERT_TRUE(HeadlessOpen(QEL_SHOW_DIR));
  struct Case {
    uint32_t from;
    uint64_t k;
    uint32_t fps;
  } cases[] = {
      {13005, 40, 60},  // window 2's particles, `from` between frames of a run from 0
      {12850, 30, 60},  // a run from window 1 into window 2
      {28150, 12, 24},  // into window 3: normal rescaling switched on
  };
  for (const Case& c : cases) {
    ShowSeek(c.from, c.fps);
    std::vector<uint8_t> whole;
    for (uint64_t j = 0; j <= c.k; ++j) {
      DrawShowFrame(ShowFrameTime(c.from, j, c.fps));
      if (j == c.k) whole = TestReadFrame();
    }
    ShowSeekRun(c.from, c.k, c.fps);
    DrawShowFrame(ShowFrameTime(c.from, c.k, c.fps));
    const std::vector<uint8_t> piece = TestReadFrame();
    ASSERT_EQ(whole.size(), piece.size());
    EXPECT_TRUE(whole == piece) << "from " << c.from << ", frame " << c.k << ": PSNR " << TestPsnr(whole, piece);
  }
  HeadlessClose();
}
