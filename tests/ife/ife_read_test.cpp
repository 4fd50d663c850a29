// The overlay text format and its loader without GL: value lines, key line
// fields, numbers, the records LoadOverlay fills, the errors of bad files,
// the writer (its text and the round trip through the reader),
// interpolation and the key search.
#include "Base.h"
#include "InputError.h"
#include "ife.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exercises the overlay reader, writer and interpolation on three kinds of input: text in memory
// through MemReader, files in a folder of their own, and layers built by hand over key vectors.
// File tests hand their text to Load or LoadError, which write it to disk and run LoadOverlay with
// IfeTextures::None, so no GL context is needed. An overlay from Load belongs to the test, which
// gives it back with FreeOverlay. Some tests compare the live bytes under the record labels with
// exact sizes, so an overlay left unfreed earlier in the same process would upset them.
class IfeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLoadBase();
    // The process id keeps test processes that run at the same time out of each other's folder;
    // TearDown removes it after each test.
    dir_ = fs::temp_directory_path() / ("qel-ife-read-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // Binary mode keeps "\r\n" and trailing blanks as given. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before the loader opens the path.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // For text that must load: an InputError is not caught here and fails the calling test. The
  // caller owns the returned records.
  ife_interface Load(const std::string& text) {
    ife_interface o{};
    LoadOverlay(o, Write("t.ife", text), "textures", IfeTextures::None);
    return o;
  }
  // The message of the InputError the load throws ("" when it loads).
  std::string LoadError(const std::string& text) {
    ife_interface o{};
    try {
      LoadOverlay(o, Write("bad.ife", text), "textures", IfeTextures::None);
    } catch (const InputError& e) {
      // A failed load must leave the overlay empty, which is why this path returns without
      // FreeOverlay.
      EXPECT_EQ(o.layercount, 0);
      EXPECT_EQ(o.layers, nullptr);
      return e.what();
    }
    FreeOverlay(o);
    return "";
  }

  fs::path dir_;
};

// A reader over text in memory.
struct MemReader {
  // The stream reads straight from the buffer of the member text, so the string is moved in first
  // and must not change or move while the file is open. The length excludes the terminating zero,
  // so the reader sees end of file right after the last character.
  explicit MemReader(std::string t) : text(std::move(t)) {
    file = fmemopen(text.data(), text.size(), "r");
    reader.file = file;
    reader.name = "mem.ife";
  }
  // The destructor body runs before the members are destroyed, so the stream closes while its
  // buffer still exists.
  ~MemReader() { std::fclose(file); }
  std::string text;
  std::FILE* file;
  IfeReader reader{};
};

// One layer in file order: layer count, info value, three text lines, key count, blend, then one
// line per key. A key line holds frame, x, y, interp, angle, width, height, red, green, blue and
// alpha.
const std::string kWorkedExample =
    "1\n0\nfeher.tga\nsome text\nmore text\n2\n2\n"
    "0 512 384 0 0 1024 768 255 255 255 0\n"
    "1000 512 384 0 0 1024 768 255 255 255 255\n";

}  // namespace

TEST(IfeValueLine, SkipsCommentsAndBlankLinesAndTrims) {
  MemReader m("# header\n#\n  3  \n\n \t\r\n#x\n\tname with  inner  spaces\t\r\n  # not a comment\n");
  EXPECT_EQ(ReadValueLine(m.reader, "a"), "3");
  EXPECT_EQ(m.reader.line, 3);
  EXPECT_EQ(ReadValueLine(m.reader, "b"), "name with  inner  spaces");
  EXPECT_EQ(m.reader.line, 7);
  // Only a "#" in the first column makes a comment.
  EXPECT_EQ(ReadValueLine(m.reader, "c"), "# not a comment");
  try {
    ReadValueLine(m.reader, "the layer name");
    FAIL() << "read past the end";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file, "mem.ife");
    EXPECT_EQ(e.position, "line 9");
    EXPECT_NE(e.reason.find("end of file"), std::string::npos);
    EXPECT_NE(e.reason.find("the layer name"), std::string::npos);
  }
}

TEST(IfeValueLine, OnlyTheFirst255CharactersCount) {
  // 250 letters plus "bcdef" make 255. The rest, "ghij" and the z's, is dropped up to the line
  // feed, so the next call starts at "next" and the long line counts as one.
  const std::string long_line = std::string(250, 'a') + "bcdefghij" + std::string(100, 'z');
  MemReader m(long_line + "\nnext\nlast");
  const std::string v = ReadValueLine(m.reader, "a");
  EXPECT_EQ(v, std::string(250, 'a') + "bcdef");
  EXPECT_EQ(ReadValueLine(m.reader, "b"), "next");
  EXPECT_EQ(ReadValueLine(m.reader, "c"), "last");  // no line feed at the end
  EXPECT_EQ(m.reader.line, 3);
}

TEST(IfeValueLine, TrailingBlanksOfALongLineAreTrimmedAfterTheCut) {
  // The cut keeps 200 x's and 55 blanks, which trimming then removes. Trimming before the cut
  // would find "tail" at the end and leave those 55 blanks in the value.
  MemReader m(std::string(200, 'x') + std::string(100, ' ') + "tail\n");
  EXPECT_EQ(ReadValueLine(m.reader, "a"), std::string(200, 'x'));
}

TEST(IfeLineField, CutsAtSingleSpaces) {
  struct Case {
    const char* line;
    int32_t n;
    const char* field;
  };
  // Fields count from 1, and a number outside the line gives an empty field. Each single space
  // cuts, so "1  2 3" is "1", "", "2", "3". The line's outer blanks go first, which makes 7 the
  // first field of "  7 8  ". A tab does not cut but is trimmed from a field's ends.
  const Case cases[] = {
      {"0 512 384", 1, "0"},       {"0 512 384", 2, "512"},   {"0 512 384", 3, "384"},
      {"0 512 384", 4, ""},        {"0 512 384", 11, ""},     {"0 512 384", 0, ""},
      {"1  2 3", 2, ""},           {"1  2 3", 3, "2"},        {"1  2 3", 4, "3"},
      {"  7 8  ", 1, "7"},         {"  7 8  ", 2, "8"},       {"1\t2 3", 1, "1\t2"},
      {"1 \t2\t 3", 2, "2"},       {"", 1, ""},               {"x", 1, "x"},
      {"a b", 2147483647, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LineField(c.line, c.n), c.field) << "\"" << c.line << "\" field " << c.n;
}

TEST(IfeLineField, RealsAreReadStrictly) {
  struct Case {
    const char* text;
    float value;
  };
  // The whole text has to be a number, or the result is 0: "1x" does not give 1. Values beyond the
  // float range also give 0 rather than infinity. IfeReal does no trimming, so " 1" is 0 here;
  // LineFieldReal trims the field before reading it.
  const Case cases[] = {
      {"1", 1.0f},      {"-2.5", -2.5f},  {"+3", 3.0f},     {"1e3", 1000.0f},  {"1.5E-2", 0.015f},
      {".5", 0.5f},     {"1.", 1.0f},     {"0.1", 0.1f},    {"", 0.0f},        {"abc", 0.0f},
      {"1x", 0.0f},     {"1e", 0.0f},     {"1e+", 0.0f},    {"--1", 0.0f},     {"+-1", 0.0f},
      {"inf", 0.0f},    {"nan", 0.0f},    {"0x10", 0.0f},   {"1,5", 0.0f},     {".", 0.0f},
      {"-", 0.0f},      {" 1", 0.0f},     {"1e39", 0.0f},   {"-1e39", 0.0f},   {"3.4e38", 3.4e38f},
      {"1 2", 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(IfeReal(c.text), c.value) << "\"" << c.text << "\"";
  // The field is trimmed before it is read.
  EXPECT_EQ(LineFieldReal("4 \t5\t 6", 2), 5.0f);
}

TEST_F(IfeFiles, FullScreenWhiteKey) {
  ife_interface o = Load("1\n0\nwhite.tga\n-\n-\n1\n0\n0 512 384 0 0 1024 768 255 255 255 255\n");
  ASSERT_EQ(o.layercount, 1);
  const ife_keys& k = o.layers[0].keys[0];
  EXPECT_EQ(k.frame, 0);
  EXPECT_EQ(k.x, 512.0f);
  EXPECT_EQ(k.y, 384.0f);
  // The interp field sits between y and angle, so the rotation is the fifth field of a key line,
  // not the fourth.
  EXPECT_EQ(k.interp, 0);
  EXPECT_EQ(k.angle, 0.0f);
  EXPECT_EQ(k.width, 1024.0f);
  EXPECT_EQ(k.height, 768.0f);
  EXPECT_EQ(k.red, 255.0f);
  EXPECT_EQ(k.green, 255.0f);
  EXPECT_EQ(k.blue, 255.0f);
  EXPECT_EQ(k.alpha, 255.0f);
  FreeOverlay(o);
}

TEST_F(IfeFiles, WorkedExampleRecords) {
  // The capture has to exist before Load, because the path is logged as the first line of the
  // load.
  LogCapture log;
  ife_interface o = Load(kWorkedExample);
  EXPECT_EQ(log.lines().at(0), "[ife] load: " + (dir_ / "t.ife").string());
  ASSERT_EQ(o.layercount, 1);
  EXPECT_EQ(o.info, 0);
  const ife_layer& l = o.layers[0];
  EXPECT_EQ(l.name.view(), "feher.tga");
  EXPECT_EQ(l.extra1.view(), "some text");
  EXPECT_EQ(l.extra2.view(), "more text");
  EXPECT_EQ(l.keycount, 2);
  EXPECT_EQ(l.blend, 2);
  // With IfeTextures::None the name is kept but no texture is made, so the handle stays 0.
  EXPECT_EQ(l.texture, 0u);
  EXPECT_EQ(l.keys[0].alpha, 0.0f);
  EXPECT_EQ(l.keys[1].frame, 1000);
  EXPECT_EQ(l.keys[1].alpha, 255.0f);
  // Records live in base library memory under their labels, and go back.
  EXPECT_EQ(SYS_MemLiveBytes("Interface layers"), static_cast<int64_t>(sizeof(ife_layer)));
  EXPECT_EQ(SYS_MemLiveBytes("Animation keys for interface"), static_cast<int64_t>(2 * sizeof(ife_keys)));
  FreeOverlay(o);
  // FreeOverlay also clears the count and the pointer, so the struct can be filled again.
  EXPECT_EQ(o.layercount, 0);
  EXPECT_EQ(o.layers, nullptr);
  EXPECT_EQ(SYS_MemLiveBytes("Interface layers"), 0);
  EXPECT_EQ(SYS_MemLiveBytes("Animation keys for interface"), 0);
}

TEST_F(IfeFiles, CommentsAndBlanksBetweenAllLinesChangeNothing) {
  std::string commented = "# an overlay\n#\n";
  // Each line feed is followed by a comment line and an empty line, so every pair of value lines
  // is separated by both.
  for (char c : kWorkedExample) {
    commented += c;
    if (c == '\n') commented += "# comment\n\n";
  }
  // Surrounding blanks on every value line as well.
  std::string padded;
  size_t start = 0;
  // The loop copies a line only when it finds its line feed. The example has to end with one, or
  // its last key would be lost.
  for (size_t nl; (nl = kWorkedExample.find('\n', start)) != std::string::npos; start = nl + 1)
    padded += "  \t" + kWorkedExample.substr(start, nl - start) + " \r\n";

  ife_interface plain = Load(kWorkedExample);
  for (const std::string& text : {commented, padded}) {
    ife_interface o = Load(text);
    ASSERT_EQ(o.layercount, 1);
    EXPECT_EQ(o.layers[0].name.view(), "feher.tga");
    EXPECT_EQ(o.layers[0].extra1.view(), plain.layers[0].extra1.view());
    EXPECT_EQ(o.layers[0].extra2.view(), plain.layers[0].extra2.view());
    EXPECT_EQ(o.layers[0].blend, 2);
    ASSERT_EQ(o.layers[0].keycount, 2);
    // This compares whole records byte by byte, including any padding, so two loads of equal text
    // must leave the same bytes there as well.
    EXPECT_EQ(0, std::memcmp(o.layers[0].keys, plain.layers[0].keys, 2 * sizeof(ife_keys)));
    FreeOverlay(o);
  }
  FreeOverlay(plain);
}

TEST_F(IfeFiles, KeyFieldsRoundingAndMissingFields) {
  // The second key line splits into 3.5, 1, an empty field, 2, 3 and so on, giving y 0, interp 2,
  // angle 3 and alpha 9. Interp is rounded and then cut to 8 bits: 257 becomes 1 and -1 becomes
  // 255.
  ife_interface o = Load(
      "1\n7\nx.tga\na\nb\n6\n258\n"
      "2.5 1 2 1.5\n"           // frame halves go to even; interp 1.5 -> 2
      "3.5 1  2 3 4 5 6 7 8 9 10\n"  // two spaces: an empty field shifts the rest
      "-2.5 abc 2 257\n"        // a word reads 0; interp keeps its low 8 bits
      "0 0 0 -1\n"
      "1e20 0 0 1e20\n"
      "-1e20\n");
  ASSERT_EQ(o.layercount, 1);
  EXPECT_EQ(o.info, 7);
  const ife_layer& l = o.layers[0];
  EXPECT_EQ(l.blend, 2);  // 258, low 8 bits
  const ife_keys* k = l.keys;
  EXPECT_EQ(k[0].frame, 2);
  EXPECT_EQ(k[0].interp, 2);
  EXPECT_EQ(k[0].angle, 0.0f);  // missing fields
  EXPECT_EQ(k[0].alpha, 0.0f);
  EXPECT_EQ(k[1].frame, 4);
  EXPECT_EQ(k[1].x, 1.0f);
  EXPECT_EQ(k[1].y, 0.0f);  // the empty field
  EXPECT_EQ(k[1].interp, 2);
  EXPECT_EQ(k[1].angle, 3.0f);
  EXPECT_EQ(k[1].alpha, 9.0f);  // "10" fell off the end
  // Halves go to the even neighbour for negative frames as well: -2.5 becomes -2, not -3.
  EXPECT_EQ(k[2].frame, -2);
  EXPECT_EQ(k[2].x, 0.0f);
  EXPECT_EQ(k[2].y, 2.0f);
  EXPECT_EQ(k[2].interp, 1);
  EXPECT_EQ(k[3].interp, 255);
  // Frames beyond the 32-bit range are held at its ends.
  EXPECT_EQ(k[4].frame, 2147483647);
  EXPECT_EQ(k[4].interp, 0);  // 1e20 is a multiple of 256
  EXPECT_EQ(k[5].frame, -2147483647 - 1);
  FreeOverlay(o);
}

TEST_F(IfeFiles, ZeroLayersAndZeroKeys) {
  // The info value may be negative, while a negative layer or key count is an error.
  ife_interface o = Load("0\n-5\n");
  EXPECT_EQ(o.layercount, 0);
  EXPECT_EQ(o.info, -5);
  EXPECT_EQ(o.layers, nullptr);
  // Freeing an overlay that owns no records has to work, and the same variable is loaded again
  // below.
  FreeOverlay(o);

  // The first layer has no key lines, so the second layer's name follows its blend directly. Blend
  // -1 keeps its low 8 bits and becomes 255.
  o = Load("2\n0\nRT\na\nb\n0\n-1\nGLOW\na\nb\n1\n1\n5 1 1 0 0 1 1 1 1 1 1\n");
  ASSERT_EQ(o.layercount, 2);
  EXPECT_EQ(o.layers[0].keycount, 0);
  EXPECT_EQ(o.layers[0].keys, nullptr);
  EXPECT_EQ(o.layers[0].blend, 255);
  EXPECT_EQ(o.layers[1].keys[0].frame, 5);
  FreeOverlay(o);
}

TEST_F(IfeFiles, BadFilesNameTheFileTheLineAndTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;  // all in the message
  };
  const Case cases[] = {
      {"", {"bad.ife", "line 1", "end of file", "number of layers"}},
      {"two\n0\n", {"bad.ife", "line 1", "\"two\""}},
      {"1.5\n0\n", {"line 1", "\"1.5\""}},
      {"# c\n1\n\nx\n", {"line 4", "\"x\"", "header value"}},
      {"-1\n0\n", {"line 1", "negative", "-1"}},
      {"1\n0\na\nb\nc\n-3\n0\n", {"line 6", "negative", "-3"}},
      {"1\n0\na\nb\nc\n2\n0\n0 1 2\n", {"line 9", "end of file", "key 1 of 2 of layer 0"}},
      {"1\n0\na\nb\nc\n1\nadd\n", {"line 7", "\"add\"", "blend"}},
      {"99999999999\n0\n", {"line 1", "out of range", "\"99999999999\""}},
      {"2147483648\n0\n", {"line 1", "out of range"}},
      {"1\n0\na\nb\n", {"line 5", "end of file", "third text line of layer 0"}},
      {"3000000\n0\n", {"line 1", "too large"}},
  };
  for (const Case& c : cases) {
    const std::string message = LoadError(c.text);
    ASSERT_FALSE(message.empty()) << c.text;
    for (const std::string& part : c.parts) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
  // Several of the texts fail after a layer has begun, so this shows that a failed load keeps no
  // records.
  EXPECT_EQ(SYS_MemLiveBytes("Interface layers"), 0);
  EXPECT_EQ(SYS_MemLiveBytes("Animation keys for interface"), 0);

  ife_interface o{};
  try {
    LoadOverlay(o, (dir_ / "missing.ife").string(), "textures", IfeTextures::None);
    FAIL() << "loaded a missing file";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file, (dir_ / "missing.ife").string());
    EXPECT_NE(e.reason.find("cannot open"), std::string::npos);
  }
  try {
    // On Linux fopen can open a folder for reading and only the later read fails, so the loader
    // has to report this case by the file's type.
    LoadOverlay(o, dir_.string(), "textures", IfeTextures::None);
    FAIL() << "loaded a folder";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file, dir_.string());
    EXPECT_EQ(e.reason, "is not a regular file") << e.what();
  }
}

TEST_F(IfeFiles, AHugeCountInATinyFileReservesNothing) {
  // Two billion keys announced, two present: the load must end at the end of
  // the file, not by trying to reserve room for the count.
  const std::string message = LoadError("1\n0\na\nb\nc\n2000000000\n0\n0 1 2\n1 2 3\n");
  EXPECT_NE(message.find("too large"), std::string::npos) << message;
  // 40000000 keys pass the limit that stops 2000000000, so the load runs on to the key lines. Keys
  // 0 and 1 are there, and key 2 is the first one missing.
  const std::string message2 = LoadError("1\n0\na\nb\nc\n40000000\n0\n0 1 2\n1 2 3\n");
  EXPECT_NE(message2.find("end of file"), std::string::npos) << message2;
  EXPECT_NE(message2.find("key 2 of 40000000"), std::string::npos) << message2;
  // 2000000 layers are accepted as a count, and the file then ends while the first layer's text
  // lines are read.
  const std::string message3 = LoadError("2000000\n0\nname\n");
  EXPECT_NE(message3.find("end of file"), std::string::npos) << message3;
}

// Overlays grown by `truncate` into holes of 4 GB: judged as their bytes
// say, the holes passed over rather than read.
TEST_F(IfeFiles, HugeSparseFilesAreJudgedWithoutReadingTheirHoles) {
  // The shift is done in off_t, since 4 << 30 does not fit a 32-bit int.
  constexpr off_t kHole = off_t{4} << 30;
  const std::string overlay = "1\n0\nwhite.tga\n-\n-\n1\n0\n0 512 384 0 0 1024 768 255 255 255 255\n";
  struct Case {
    const char* what;
    std::string start, end;  // the bytes before and after the hole
    const char* expect;      // the error, or "" when it loads
  };
  // In the second case the zeros belong to the comment line begun before the hole, and the line
  // feed after it ends that comment. In the third the announced key has been read before the zeros
  // start, so what follows does not matter.
  const Case cases[] = {
      {"nothing but zeros", "", "", "line 1: expected an integer for the number of layers"},
      {"a comment line across the hole", "# grown\n# ", "\n" + overlay, ""},
      {"zeros after the overlay", overlay, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("huge.ife", c.start);
    {
      // Mode "r+b" keeps the bytes already written; "wb" would empty the file.
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      // Seeking past the end and writing there leaves a hole. With nothing to write the file would
      // not grow, so resize_file sets the length once the stream is closed.
      ASSERT_EQ(::fseeko(f, static_cast<off_t>(c.start.size()) + kHole, SEEK_SET), 0);
      std::fwrite(c.end.data(), 1, c.end.size(), f);
      std::fclose(f);
      if (c.end.empty()) fs::resize_file(path, c.start.size() + static_cast<uint64_t>(kHole));
    }
    const uint64_t before = TestBytesRead();
    ife_interface o{};
    std::string error;
    try {
      LoadOverlay(o, path, "textures", IfeTextures::None);
    } catch (const InputError& e) {
      error = e.what();
    }
    // The allowance is 4 MiB against a hole of 4 GiB, about a thousandth, so reading through the
    // hole would fail here.
    EXPECT_LT(TestBytesRead() - before, uint64_t{4} << 20);
    if (*c.expect) {
      EXPECT_NE(error.find(c.expect), std::string::npos) << error.substr(0, 200);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(o.layercount, 1);
    }
    FreeOverlay(o);
    fs::remove(path);
  }
}

// --- writing ------------------------------------------------------------------

namespace {

IfeLayerText TextLayer(const char* name, uint8_t blend, std::vector<ife_keys> keys) {
  IfeLayerText t{};
  t.layer.name.assign(name);
  t.layer.extra1.assign("second line");
  t.layer.extra2.assign("third");
  // The count is taken before the vector is moved from. The keys stay in the vector, and the
  // layer's own key pointer remains null.
  t.layer.keycount = static_cast<int32_t>(keys.size());
  t.layer.blend = blend;
  t.keys = std::move(keys);
  return t;
}

}  // namespace

TEST(IfeWrite, TextOfASmallOverlay) {
  // The last value is stored as about 254.999985 and written as 255, so writing rounds and not
  // every float comes back bit for bit. Each line of the title gets its own "# " so that the
  // reader skips it.
  IfeFileText f{1, 7, {TextLayer("feher.tga", 2, {{0, 512, 384, 1, -12.5f, 1024, 768, 255, 0.25f, 0, 254.99999f}})}};
  EXPECT_EQ(IfeFormat(f, "title\nsecond"),
            "# title\n# second\n1\n7\n# layer\nfeher.tga\nsecond line\nthird\n1\n2\n"
            "0 512 384 1 -12.5 1024 768 255 0.25 0 255\n");
}

TEST(IfeWrite, WrittenOverlayReadsBackAsTheSameRecords) {
  // The numbers have short decimal forms, so they survive the text exactly and can be compared for
  // equality below. The middle layer has no keys, which checks that the reader finds the layer
  // after it.
  const IfeFileText f{3, -4,
                      {TextLayer("a.tga", 0, {{-20, 1.5f, 2.125f, 2, 30, 0, 0.001f, 1, 2, 3, 4},
                                              {1000, -7, 8, 0, -0.5f, 1024, 768, 255, 255, 255, 255}}),
                       TextLayer("RT", 4, {}),
                       TextLayer("b c.tga", 1, {{5, 0, 0, 1, 0, 10, 20, 100.75f, 0, 0, 128}})}};
  MemReader m(IfeFormat(f, "round trip"));
  const IfeFileText r = IfeParse(m.reader);
  EXPECT_EQ(r.layercount, f.layercount);
  EXPECT_EQ(r.info, f.info);
  ASSERT_EQ(r.layers.size(), f.layers.size());
  for (size_t i = 0; i < f.layers.size(); ++i) {
    const ife_layer &a = f.layers[i].layer, &b = r.layers[i].layer;
    EXPECT_EQ(b.name.view(), a.name.view()) << i;
    EXPECT_EQ(b.extra1.view(), a.extra1.view()) << i;
    EXPECT_EQ(b.extra2.view(), a.extra2.view()) << i;
    EXPECT_EQ(b.keycount, a.keycount) << i;
    EXPECT_EQ(b.blend, a.blend) << i;
    // A wrong size has to stop the test here, because the loop below indexes both vectors.
    ASSERT_EQ(r.layers[i].keys.size(), f.layers[i].keys.size()) << i;
    for (size_t k = 0; k < f.layers[i].keys.size(); ++k) {
      const ife_keys &x = f.layers[i].keys[k], &y = r.layers[i].keys[k];
      EXPECT_EQ(y.frame, x.frame);
      EXPECT_EQ(y.interp, x.interp);
      const float want[] = {x.x, x.y, x.angle, x.width, x.height, x.red, x.green, x.blue, x.alpha};
      const float got[] = {y.x, y.y, y.angle, y.width, y.height, y.red, y.green, y.blue, y.alpha};
      for (int v = 0; v < 9; ++v) EXPECT_EQ(got[v], want[v]) << "layer " << i << " key " << k << " value " << v;
    }
  }
}

TEST(IfeWrite, RefusesTextsThatWouldNotReadBack) {
  // An empty name would be skipped as a blank line and "#name" as a comment, so the following
  // lines would each move up one place. Outer blanks would be trimmed, and a line feed would turn
  // one value into two.
  for (const char* name : {"", "#name", " name", "name\t", "two\nlines"}) {
    const IfeFileText f{1, 0, {TextLayer(name, 0, {})}};
    EXPECT_THROW(IfeFormat(f), std::invalid_argument) << name;
  }
}

TEST(IfeInterpolate, ThreeShapesHalfWay) {
  // Type 0 is linear, type 1 follows sin(t * pi/2) and type 2 follows 1 - cos(t * pi/2). Half way
  // these give 0.5, 0.7071 and 0.2929 of the distance.
  EXPECT_FLOAT_EQ(InterpolateValue(0, 0.0f, 100.0f, 0.5f), 50.0f);
  EXPECT_NEAR(InterpolateValue(1, 0.0f, 100.0f, 0.5f), 70.71f, 0.005f);
  EXPECT_NEAR(InterpolateValue(2, 0.0f, 100.0f, 0.5f), 29.29f, 0.005f);
  // Computed in double precision and rounded once.
  EXPECT_EQ(InterpolateValue(1, 0.0f, 100.0f, 0.5f), static_cast<float>(100.0 * std::sin(std::numbers::pi / 4)));
  EXPECT_EQ(InterpolateValue(2, 0.0f, 100.0f, 0.5f), static_cast<float>(100.0 * (1.0 - std::cos(std::numbers::pi / 4))));
  for (uint8_t interp : {0, 1, 2, 3, 200}) {
    // Both ends have to be hit exactly for known and unknown types, so a value does not jump as
    // the time reaches a key.
    EXPECT_EQ(InterpolateValue(interp, -3.0f, 7.0f, 0.0f), -3.0f) << int(interp);
    EXPECT_EQ(InterpolateValue(interp, -3.0f, 7.0f, 1.0f), 7.0f) << int(interp);
  }
  // Unknown types move linearly.
  EXPECT_EQ(InterpolateValue(3, 0.0f, 100.0f, 0.25f), 25.0f);
  EXPECT_EQ(InterpolateValue(255, 0.0f, 100.0f, 0.25f), 25.0f);
}

namespace {

// The other values derive from x, so a test can check them from x alone: x 7 gives y 14.
ife_keys Key(int32_t frame, float x, uint8_t interp = 0, float alpha = 255.0f) {
  return ife_keys{frame, x, 2.0f * x, interp, x / 10.0f, 100.0f, 50.0f, 255.0f, 255.0f, 255.0f, alpha};
}

// The layer only borrows the vector's storage. The vector must outlive it and not grow meanwhile,
// and such a layer is not for FreeOverlay.
ife_layer LayerOf(std::vector<ife_keys>& keys) {
  ife_layer l{};
  l.keycount = static_cast<int32_t>(keys.size());
  l.keys = keys.data();
  return l;
}

float XAt(std::vector<ife_keys> keys, float time) {
  ife_layer l = LayerOf(keys);
  IfeValues v{};
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a float.
  EXPECT_TRUE(IfeLayerValues(l, time, v));
  return v.x;
}

}  // namespace

TEST(IfeKeys, SearchAroundTheTime) {
  // Times outside the keys hold the nearest end key instead of extrapolating. Time 30 lies half
  // way between frames 20 and 40, so x is half way between 2 and 4.
  const std::vector<ife_keys> three = {Key(10, 1.0f), Key(20, 2.0f), Key(40, 4.0f)};
  EXPECT_EQ(XAt(three, -100.0f), 1.0f);  // before the first key
  EXPECT_EQ(XAt(three, 10.0f), 1.0f);
  EXPECT_EQ(XAt(three, 15.0f), 1.5f);
  EXPECT_EQ(XAt(three, 20.0f), 2.0f);
  EXPECT_EQ(XAt(three, 30.0f), 3.0f);
  EXPECT_EQ(XAt(three, 40.0f), 4.0f);
  EXPECT_EQ(XAt(three, 1e9f), 4.0f);  // after the last key
  // One key holds at every time.
  for (float t : {-5.0f, 0.0f, 3.0f, 1e6f}) EXPECT_EQ(XAt({Key(3, 9.0f)}, t), 9.0f);
}

TEST(IfeKeys, ShapesAndTheEarlierKeysType) {
  EXPECT_EQ(XAt({Key(0, 0.0f, 0), Key(100, 100.0f, 0)}, 50.0f), 50.0f);
  EXPECT_NEAR(XAt({Key(0, 0.0f, 1), Key(100, 100.0f, 0)}, 50.0f), 70.71f, 0.005f);
  // Both keys have a curved type here; 29.29 rather than 70.71 shows that type 2 of the earlier
  // key is used.
  EXPECT_NEAR(XAt({Key(0, 0.0f, 2), Key(100, 100.0f, 1)}, 50.0f), 29.29f, 0.005f);
  // The later key's type does not matter between these two.
  EXPECT_EQ(XAt({Key(0, 0.0f, 0), Key(100, 100.0f, 2)}, 50.0f), 50.0f);
}

TEST(IfeKeys, SameFrameTakesTheLaterKey) {
  // Two keys on one frame make a jump. Time 5 moves towards the first of them, (0 + 5) / 2 = 2.5,
  // and time 15 starts from the second, (7 + 9) / 2 = 8.
  const std::vector<ife_keys> keys = {Key(0, 0.0f), Key(10, 5.0f), Key(10, 7.0f), Key(20, 9.0f)};
  EXPECT_EQ(XAt(keys, 10.0f), 7.0f);
  EXPECT_EQ(XAt(keys, 5.0f), 2.5f);
  EXPECT_EQ(XAt(keys, 15.0f), 8.0f);
  // With no other keys the span between the two is zero frames long, so the later key has to be
  // taken without dividing by it. Its alpha is 51 / 255 = 0.2.
  ife_keys a = Key(10, 5.0f, 0, 0.0f), b = Key(10, 7.0f, 0, 51.0f);
  std::vector<ife_keys> two = {a, b};
  ife_layer l = LayerOf(two);
  IfeValues v{};
  ASSERT_TRUE(IfeLayerValues(l, 10.0f, v));
  EXPECT_EQ(v.alpha, 0.2f);
  EXPECT_EQ(v.y, 14.0f);
}

TEST(IfeKeys, ColoursOnAZeroToOneScaleAndAllNineValues) {
  std::vector<ife_keys> keys = {{0, 10, 20, 0, 30, 40, 50, 255, 255, 255, 128},
                                {100, 110, 120, 0, 130, 140, 150, 0, 51, 102, 0}};
  ife_layer l = LayerOf(keys);
  IfeValues v{};
  ASSERT_TRUE(IfeLayerValues(l, 0.0f, v));
  EXPECT_EQ(v.red, 1.0f);
  EXPECT_EQ(v.alpha, 128.0f / 255.0f);
  EXPECT_NEAR(v.alpha, 0.502f, 0.0005f);
  ASSERT_TRUE(IfeLayerValues(l, 50.0f, v));
  EXPECT_EQ(v.x, 60.0f);
  EXPECT_EQ(v.y, 70.0f);
  EXPECT_EQ(v.angle, 80.0f);
  EXPECT_EQ(v.width, 90.0f);
  EXPECT_EQ(v.height, 100.0f);
  // Colours are mixed on the file's 0 to 255 scale and divided afterwards: (255 + 0) / 2 = 127.5,
  // then 127.5 / 255.
  EXPECT_EQ(v.red, 127.5f / 255.0f);
  EXPECT_EQ(v.green, 153.0f / 255.0f);
  EXPECT_EQ(v.blue, 178.5f / 255.0f);
  EXPECT_EQ(v.alpha, 64.0f / 255.0f);
}

TEST(IfeKeys, ExtremeFramesAndLayersWithoutKeys) {
  // The frame span is taken in 64 bits: no overflow between the range ends.
  EXPECT_EQ(XAt({Key(-2147483647 - 1, 0.0f), Key(2147483647, 100.0f)}, 0.0f), 50.0f);
  ife_layer empty{};
  IfeValues v{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A layer without keys returns false and leaves the caller's values alone, so the result has to
  // be checked before they are used.
  EXPECT_FALSE(IfeLayerValues(empty, 0.0f, v));
  EXPECT_EQ(v.x, 1.0f);
}

TEST(IfeStill, TheFilesMarkAndKeysThatChangeNothingOverTime) {
  const ife_keys a{0, 512, 384, 0, 0, 1024, 627, 255, 255, 255, 255};
  ife_keys later = a;
  later.frame = 100;
  later.interp = 2;  // the shape of a move between equal values moves nothing
  ife_keys moved = later;
  moved.x = 500;
  ife_keys faded = later;
  faded.alpha = 254;
  struct Case {
    const char* what;
    int32_t info;
    const char* name;
    std::vector<ife_keys> keys;
    bool still;
  };
  // A still overlay needs the mark in its header and, in each layer, keys that agree in all but
  // frame and interp. The names RT and GLOW rule it out even with a single key. In the fading case
  // the first two keys are equal, so comparing just that pair would miss the change.
  const Case cases[] = {
      {"marked, one key", IFE_STILL, "sky.jpg", {a}, true},
      {"marked, equal keys", IFE_STILL, "sky.jpg", {a, later}, true},
      {"marked, no keys", IFE_STILL, "sky.jpg", {}, true},
      {"not marked", 0, "sky.jpg", {a}, false},
      {"another header value", 2, "sky.jpg", {a}, false},
      {"a key moves", IFE_STILL, "sky.jpg", {a, moved}, false},
      {"a key fades", IFE_STILL, "sky.jpg", {a, later, faded}, false},
      {"a frame-buffer copy", IFE_STILL, "RT", {a}, false},
      {"the glow", IFE_STILL, "GLOW", {a}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case is const and a layer needs a mutable key pointer, so it gets a copy that lives as
    // long as the overlay.
    std::vector<ife_keys> keys = c.keys;
    ife_layer plain{};
    plain.name.assign("feher.tga");
    plain.keycount = 1;
    // The cast only fits the field's type: a is a const object, so IfeStill must not write through
    // this pointer.
    plain.keys = const_cast<ife_keys*>(&a);
    // The tested layer comes second, after one that is still by itself, so looking at the first
    // layer alone would give wrong answers.
    ife_layer layers[2] = {plain, {}};
    layers[1].name.assign(c.name);
    layers[1].keycount = static_cast<int32_t>(keys.size());
    layers[1].keys = keys.empty() ? nullptr : keys.data();
    const ife_interface overlay{2, c.info, layers};
    EXPECT_EQ(IfeStill(overlay), c.still);
  }
  // With no layers the header decides alone: the marked overlay is still and the unmarked one is
  // not.
  EXPECT_TRUE(IfeStill(ife_interface{0, IFE_STILL, nullptr}));
  EXPECT_FALSE(IfeStill(ife_interface{}));
}
