// The interface overlay player: the ".ife" text format, its loader and
// playback.
//
// The format, one value per line ("#" lines are comments, blank lines are
// skipped, values are trimmed, only the first 255 characters of a line count):
//   number of layers L
//   header value (kept as `info`; IFE_STILL marks a still overlay, IfeStill)
//   L times: name / extra1 / extra2 / number of keys K / blend / K key lines
// A key line holds eleven numbers separated by single spaces: frame x y
// interp angle width height red green blue alpha.
//
// Use:
//   ife_interface overlay{};
//   LoadOverlay(overlay, "data/xfade.ife", "textures");   // throws InputError
//   DrawOverlay(overlay, time);                           // every frame
//
// The module is split in three: ife_read.cpp parses and evaluates without
// any GL or base library (the tool qel-ife and the fuzzer use only that
// part), ife_write.cpp writes the text back (the content generator uses it),
// ife.cpp allocates the records, asks the texture table for the textures and
// draws.
#pragma once

#include "ife_type.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// --- reading (no GL, no base library) -----------------------------------------

// An open overlay text file and where the reader stands in it.
struct IfeReader {
  std::FILE* file;
  std::string name;  // the file name errors carry
  int64_t line = 0;  // number of the last line read (1-based)
};

// The next value line: comment lines (first character "#") and lines that are
// empty once trimmed are skipped; the value is the line's first 255
// characters with spaces, tabs, CR and LF trimmed off both ends. At the end
// of the file, or on a read error, throws InputError naming `expected`.
std::string ReadValueLine(IfeReader& in, std::string_view expected);

// Field n (1-based) of a key line, cut at single spaces (two adjacent spaces
// make an empty field), trimmed. Missing fields are empty.
std::string LineField(std::string_view line, int32_t n);
// Field n read as a decimal real number; 0 when it is not entirely one (or
// does not fit a float).
float LineFieldReal(std::string_view line, int32_t n);
// The number reading of LineFieldReal on one text.
float IfeReal(std::string_view text);

// One layer as read from the file, before anything is allocated for it.
struct IfeLayerText {
  ife_layer layer;  // texture 0, keys null; keycount and blend as read
  std::vector<ife_keys> keys;
};
struct IfeFileText {
  int32_t layercount = 0;
  int32_t info = 0;
  std::vector<IfeLayerText> layers;
};

// Reads a whole overlay from `in`. Throws InputError with the file name, the
// line and the offending text when a count or the blend line is not an
// integer, a count is negative or too large to allocate, or the file ends
// early. Memory grows with the lines read, never with a count alone.
IfeFileText IfeParse(IfeReader& in);

// --- writing (no GL, no base library) -----------------------------------------

// The text of an overlay file that IfeParse reads back as `f`, the mirror of
// the reader: each line of `comment` as a "# " line, the number of layers,
// the header value, then per layer a "# layer" line, name, extra1, extra2,
// number of keys, blend and one key line per key. The counts written are the
// sizes of the vectors (layercount and keycount are not looked at). Numbers
// are whole when within 1e-4 of a whole number, else written with at most
// three decimals, so a value reads back exactly when it is on that grid.
// Throws std::invalid_argument when a text would not read back as itself
// (empty, a leading "#", blanks at either end, a line feed).
std::string IfeFormat(const IfeFileText& f, std::string_view comment = {});

// --- evaluation (no GL) ----------------------------------------------------------

// The nine values a layer is drawn with at one time, colours on a 0 to 1 scale.
struct IfeValues {
  float x, y, angle, width, height, red, green, blue, alpha;
};

// The value between a (earlier key) and b (later key) at fraction t:
// interp 0 linear, 1 ease-out, 2 ease-in, any other value linear.
float InterpolateValue(uint8_t interp, float a, float b, float t);

// The values of a layer at `time`, as DrawOverlay draws it. False, with `out`
// untouched, for a layer without keys (which is not drawn).
bool IfeLayerValues(const ife_layer& layer, float time, IfeValues& out);

// Whether the overlay is still: its file marks it so (the header value
// IFE_STILL), no key of any layer changes anything over time (every key
// holds the values of the layer's first, frames aside) and no layer draws a
// frame-buffer copy ("RT", "GLOW"), whose contents change. A still overlay
// draws the same picture at every time; the mark also says it is drawn
// right over the cleared picture, so a copy of the two may stand for both.
bool IfeStill(const ife_interface& overlay);

// --- loading and drawing -----------------------------------------------------------

enum class IfeTextures {
  Load,  // ask the texture table for every layer's texture (needs GL)
  None,  // leave every texture 0 and make no GL call (tools, tests)
};

// Logs "[ife] load: " + file, reads the file and fills `overlay` (layers and
// keys from SYS_MemGet under "Interface layers" and "Animation keys for
// interface"). With IfeTextures::Load each layer gets its texture:
// LoadTexture(texture_dir + "/" + name, 1), or FrameBufferTextures[0] for
// "RT" and GlowTexture for "GLOW" as they are now; the texture then bound
// is set to clamp to its edges. Throws InputError on a file it cannot read;
// `overlay` is then left as it was and no texture has been loaded.
void LoadOverlay(ife_interface& overlay, std::string_view file, std::string_view texture_dir,
                 IfeTextures textures = IfeTextures::Load);
// LoadOverlay in two halves. The reading: the log line, the file opened and
// parsed; nothing allocated and no GL, so it may run on a thread of its own.
IfeFileText ReadOverlayText(std::string_view file);
// The rest: the records from `text` and, with IfeTextures::Load, the textures.
void LoadOverlayText(ife_interface& overlay, const IfeFileText& text, std::string_view texture_dir,
                     IfeTextures textures = IfeTextures::Load);

// Gives back the layers' textures (not those of "RT" and "GLOW" layers) and
// memory, and leaves the overlay empty.
void FreeOverlay(ife_interface& overlay);

// Draws the overlay at `time` (key frame units) over the whole viewport.
// Leaves lighting, depth test, alpha test and culling disabled, the modelview
// matrix as it found it and the matrix mode GL_MODELVIEW; blending, texturing,
// colour and the projection matrix as the last layer left them.
void DrawOverlay(ife_interface& overlay, float time);
