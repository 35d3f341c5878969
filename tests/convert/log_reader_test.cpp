#include "convert/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stop_token>
#include <vector>

#include "common/texts.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::convert {
namespace {

using test::J;
using Lines = std::vector<std::string>;

// A source that hands out data in the given pieces: a read never returns
// bytes of two pieces, and a piece larger than the buffer takes several.
LogReader::Source Pieces(std::vector<std::string> pieces) {
  struct State {
    std::vector<std::string> pieces;
    std::size_t piece = 0;
    std::size_t offset = 0;
  };
  auto state = std::make_shared<State>(State{std::move(pieces)});
  return [state](char* buffer, std::size_t size) -> std::size_t {
    while (state->piece < state->pieces.size() &&
           state->offset == state->pieces[state->piece].size()) {
      ++state->piece;
      state->offset = 0;
    }
    if (state->piece == state->pieces.size()) return 0;
    const std::string& piece = state->pieces[state->piece];
    const std::size_t n = std::min(size, piece.size() - state->offset);
    std::memcpy(buffer, piece.data() + state->offset, n);
    state->offset += n;
    return n;
  };
}

Lines ReadAll(LogReader& reader) {
  Lines lines;
  while (!reader.AtEnd()) reader.NextLine(&lines.emplace_back());
  return lines;
}

struct LineCase {
  const char* rule;
  std::string data;
  Lines lines;
};

const LineCase kLineCases[] = {
    {"LF and CR LF end lines; the last needs none", "A\r\nB\nC", {"A", "B", "C"}},
    {"a CR without LF is dropped", "A\rB\r\n", {"AB"}},
    {"a final line end gives no empty line", "A\r\n", {"A"}},
    {"an empty file has no lines", "", {}},
    {"empty lines count", "A\r\n\r\n", {"A", ""}},
    {"a file of line ends gives empty lines", "\r\n\r\n", {"", ""}},
    {"0x1A ends the data",
     "AB\x1A"
     "C\r\nD",
     {"AB"}},
    {"0x1A at the start: no lines",
     "\x1A"
     "A\r\n",
     {}},
    {"0x1A after a line end",
     "A\n\x1A"
     "B",
     {"A"}},
    {"a CR before 0x1A is dropped", "A\r\x1A", {"A"}},
    {"a CR at the very end is dropped", "A\r", {"A"}},
    {"CR CR LF", "A\r\r\nB", {"A", "B"}},
    {"0x00 is data", std::string("A\0B\n\0", 5), {std::string("A\0B", 3), std::string(1, '\0')}},
    {"bytes above 0x80 are data", J("幹,12") + "\r\n", {J("幹,12")}},
};

TEST(LogReader, LineRulesHoldWhereverTheReadsSplitTheData) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.rule);
    for (std::size_t split = 0; split <= c.data.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      LogReader reader(Pieces({c.data.substr(0, split), c.data.substr(split)}));
      EXPECT_EQ(ReadAll(reader), c.lines);
    }
    std::vector<std::string> bytes;
    for (char b : c.data) bytes.emplace_back(1, b);
    LogReader reader(Pieces(bytes));
    EXPECT_EQ(ReadAll(reader), c.lines) << "one byte at a time";
  }
}

TEST(LogReader, LongLinesComeBackWhole) {
  const std::string line(1000, 'x');
  const std::string huge(200000, 'y');  // longer than any read buffer
  LogReader reader(Pieces({line + "\r\n" + huge.substr(0, 70000), huge.substr(70000)}));
  EXPECT_EQ(ReadAll(reader), (Lines{line, huge}));
}

TEST(LogReader, ALineLongerThanTheLimitIsAnErrorNotAnExhaustedMemory) {
  LogReader fits(Pieces({"12345", "67890\nab"}), {.line_limit = 10});
  EXPECT_EQ(ReadAll(fits), (Lines{"1234567890", "ab"}));
  LogReader too_long(Pieces({"A\n12345", "678901"}), {.line_limit = 10});
  Text line;
  ASSERT_FALSE(too_long.AtEnd());
  too_long.NextLine(&line);
  EXPECT_EQ(line, "A");
  ASSERT_FALSE(too_long.AtEnd());
  try {
    too_long.NextLine(&line);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), J("Qurnoファイルの行が長すぎます"));
  }
}

TEST(LogReader, AReadErrorEndsTheReadingAndLosesThePartLine) {
  // More than the reader holds to find the encoding, so that the error comes
  // while lines are read.
  const std::string data = J("幹") + "\n" + std::string(100000, 'x');
  std::size_t given = 0;
  LogReader reader([&data, &given](char* buffer, std::size_t size) -> std::size_t {
    if (given == data.size()) throw Error("read failed");
    const std::size_t n = std::min(size, data.size() - given);
    std::memcpy(buffer, data.data() + given, n);
    given += n;
    return n;
  });
  Text line;
  ASSERT_FALSE(reader.AtEnd());
  reader.NextLine(&line);
  EXPECT_EQ(line, J("幹"));
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_THROW(reader.NextLine(&line), Error);
}

// UTF-16 code units of UTF-8 text, as bytes in either order, after their
// byte-order mark.
std::string Utf16(std::string_view utf8, bool big_endian) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto first = static_cast<unsigned char>(utf8[i]);
    const int more = first < 0x80 ? 0 : first < 0xE0 ? 1 : first < 0xF0 ? 2 : 3;
    char32_t code = first & (0x7F >> (more + (more > 0)));
    for (int k = 1; k <= more; ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += static_cast<std::size_t>(more) + 1;
    if (code >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Each file is read as the code page 932 file would be, from a real file
// (which the reader may read twice) and from a source that cannot go back.
TEST(LogReader, FilesInTheEncodingsEditorsWriteReadAsTheirCodePage932Form) {
  // ソ and 表 end in 0x5C, 能 in 0x5C too; the second line has spaces to trim.
  const std::string text = "幹,12\r\n 糸 , 5 \r\nソ表能,7\rx\n\r\n";
  std::string ascii;
  while (ascii.size() < 100000) ascii += "padding,1\r\n";
  // The reader decides on the first 64 KiB and converts what follows the
  // mark in pieces of that size: an emoji after these 32766 units has its
  // first half in the first piece and its second in the next.
  std::string to_the_boundary = ascii.substr(0, 32760);
  to_the_boundary.resize(32766, 'x');
  struct Case {
    const char* rule;
    std::string file;
    std::string cp932;  // the file it reads as
  };
  const Case cases[] = {
      {"code page 932 is read as it is", J(text), J(text)},
      {"UTF-8", text, J(text)},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text, J(text)},
      {"UTF-16, low byte first", Utf16(text, false), J(text)},
      {"UTF-16, high byte first", Utf16(text, true), J(text)},
      {"ASCII is read as it is", "a,1\r\nb,2", "a,1\r\nb,2"},
      {"UTF-8 that becomes invalid is code page 932 (ﾃｱ is C3 B1, UTF-8's ñ)",
       J("ﾃｱ,1\r\n幹,2\r\n"), J("ﾃｱ,1\r\n幹,2\r\n")},
      {"a broken last UTF-8 character makes it code page 932", "a\xE5\xB9", "a\xE5\xB9"},
      {"no code page 932 form: '?'", "幹😀,3\r\né,4\r\n", J("幹?,3\r\n?,4\r\n")},
      {"no code page 932 form in UTF-16: '?'", Utf16("😀é,5", false), "??,5"},
      {"an unpaired surrogate and a lone byte: '?'",
       std::string("\xFF\xFE"
                   "a\0\x00\xD8,\0"
                   "1\0"
                   "b",
                   11),
       "a?,1?"},
      {"the end mark ends UTF-16 data", Utf16("a,1\r\n\x1A幹,2", true), "a,1\r\n"},
      {"bytes after the end mark do not count", "幹,1\r\n\x1A\xFF", J("幹,1\r\n")},
      {"UTF-8 first found past 100 KB", ascii + text, ascii + J(text)},
      {"invalid UTF-8 first found past 100 KB", ascii + "幹\x81,1", ascii + "幹\x81,1"},
      {"UTF-16 past 100 KB", Utf16(ascii + text, false), ascii + J(text)},
      {"a surrogate pair across the 64 KiB boundary, low byte first: one '?'",
       Utf16(to_the_boundary + "😀,1\r\n", false), to_the_boundary + "?,1\r\n"},
      {"a surrogate pair across the 64 KiB boundary, high byte first: one '?'",
       Utf16(to_the_boundary + "😀,1\r\n", true), to_the_boundary + "?,1\r\n"},
  };
  test::TempFolder folder;
  const std::string path = folder / "qurno.txt";
  const auto lines_of_file = [&path](const std::string& bytes) {
    test::WriteBytes(path, bytes);
    LogReader reader(path);
    Lines lines = ReadAll(reader);
    reader.Close();
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const Lines expected = lines_of_file(c.cp932);
    EXPECT_EQ(lines_of_file(c.file), expected);
    // In pieces that split characters.
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < c.file.size(); at += 7) pieces.push_back(c.file.substr(at, 7));
    LogReader reader(Pieces(pieces));
    EXPECT_EQ(ReadAll(reader), expected) << "from a source that cannot go back";
  }
}

// A path is the file name's own bytes on POSIX and UTF-8 on Windows, so a
// name outside code page 932 opens too.
TEST(LogReader, ReadsARealFileByItsPathAsGiven) {
  test::TempFolder folder;
  const std::string path = folder / " log \xF0\x9F\x93\x9C.txt";
  test::WriteBytes(path, "A\r\nB");
  LogReader reader(path);
  EXPECT_EQ(ReadAll(reader), (Lines{"A", "B"}));
  reader.Close();
}

TEST(LogReader, OpenFailuresCarryTheirMessages) {
  test::TempFolder folder;
  struct Case {
    const char* rule;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"a missing file", folder / "missing.txt", J("ファイルが見つかりません")},
      {"a missing folder", folder / "nowhere/log.txt", J("ファイル名の指定が間違っています")},
      {"a folder is named as one", folder.path(), J("ファイルではなくフォルダです")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      LogReader reader(c.path);
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The input limit and the stop bound a file and a source alike; a file that
// the reader reads twice to find its encoding counts from its start again.
TEST(LogReader, TheInputLimitBoundsAFileAndASourceAlike) {
  constexpr std::size_t kLimit = 200000;
  std::string ascii;
  while (ascii.size() < 150000) ascii += "padding,1\r\n";
  // UTF-8 found only past what the reader decides on: a file is read to
  // its end and again from its start.
  std::string utf8 = ascii + "幹,1\r\n";
  utf8.resize(kLimit, 'x');
  std::string cp932 = ascii;
  cp932.resize(kLimit, 'x');
  struct Case {
    const char* rule;
    std::string data;
    bool too_large;
  };
  const Case cases[] = {
      {"code page 932 up to the limit is read", cp932, false},
      {"code page 932 a byte past the limit is too large", cp932 + "x", true},
      {"UTF-8 up to the limit is read", utf8, false},
      {"UTF-8 a byte past the limit is too large", utf8 + "x", true},
  };
  test::TempFolder folder;
  const std::string path = folder / "qurno.txt";
  const LogReaderLimits limits{.input_limit = kLimit};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    test::WriteBytes(path, c.data);
    LogReader unbounded(path);
    const Lines expected = ReadAll(unbounded);
    for (const bool from_file : {true, false}) {
      SCOPED_TRACE(from_file ? "from the file" : "from a source");
      try {
        LogReader reader = from_file ? LogReader(path, platform::Readable::kFileOrPipe, limits)
                                     : LogReader(Pieces({c.data}), limits);
        EXPECT_EQ(ReadAll(reader), expected);
        EXPECT_FALSE(c.too_large) << "read whole";
      } catch (const Error& error) {
        EXPECT_TRUE(c.too_large) << error.what();
        EXPECT_EQ(std::string(error.what()), texts::kErrorQurnoTooLarge);
        EXPECT_EQ(std::string(error.file()), from_file ? path : "");
      }
    }
  }
}

TEST(LogReader, AStopEndsTheNextReadOfAFileAndOfASource) {
  test::TempFolder folder;
  const std::string path = folder / "qurno.txt";
  test::WriteBytes(path, "a,1\r\n");
  std::stop_source stop;
  stop.request_stop();
  LogReader file(path, platform::Readable::kFileOrPipe, {.stop = stop.get_token()});
  EXPECT_THROW(file.AtEnd(), Stopped);
  LogReader source(Pieces({"a,1\r\n"}), {.stop = stop.get_token()});
  EXPECT_THROW(source.AtEnd(), Stopped);
}

}  // namespace
}  // namespace qz::convert
