// The pieces of qel-capture and their join: each piece (--segment K/N)
// carries in its MP4 metadata (CAPTURE_PIECE_TAG) which piece it is, which
// frames of the whole run it holds and the options of the capture; the join
// checks that the files given are the N pieces of one capture in order,
// copies their H.264 packets into one stream without decoding them, and
// encodes the sound track of the whole span once, as a one-piece capture
// does, so that the result is that capture's file frame for frame and sample
// for sample.
//
//   CapturePiece p{.k = 2, .n = 4, .first = 120, .end = 240, .frames = 480,
//                  .options = CapturePieceOptions(fps, from, to, ...)};
//   settings.piece = CapturePieceTag(p);              // written by the piece
//
//   std::vector<CapturePiece> pieces;
//   std::string problem = CaptureJoinCheck(paths, pieces);  // "" when they fit
//   CaptureJoin(pieces, music, settings);             // settings.path written
#pragma once

#include "capture_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

struct CapturePiece {
  std::string path;
  uint32_t k = 0, n = 0;                      // piece k of n
  uint64_t first = 0, end = 0, frames = 0;    // its frames [first, end) of the run's `frames`
  std::string options;                        // the same in every piece of one capture
  uint32_t fps = 0, from = 0, to = 0;         // read back from `options`
  std::string h264_setup;                     // the stream's parameter sets (extradata)
};

// "fps=60 from=0 to=158880 size=1920x1080 crf=18 preset=superfast".
std::string CapturePieceOptions(uint32_t fps, uint32_t from, uint32_t to, int width, int height, int crf,
                                const std::string& preset);
// "2/4 120 240 480;" and the options.
std::string CapturePieceTag(const CapturePiece& p);
// False when `tag` is not one that CapturePieceTag writes.
bool CaptureParsePieceTag(const std::string& tag, CapturePiece& p);

// Reads the pieces' tags; "" when `paths` are pieces 1 to N of one capture
// in order, each with all of its frames, otherwise what is wrong (a file that
// is not a piece, a piece of other options, one given twice, a missing one,
// pieces out of order).
std::string CaptureJoinCheck(const std::vector<std::string>& paths, std::vector<CapturePiece>& pieces);
// Writes settings.path: the pieces' video packets, their times moved on by
// each piece's first frame, and the music of the whole span from `music`
// (opened at the run's start). Throws CaptureError.
void CaptureJoin(const std::vector<CapturePiece>& pieces, CaptureMusic& music, const CaptureSettings& settings);
