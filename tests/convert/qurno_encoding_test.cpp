#include "convert/qurno_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/cp932_literal.h"

namespace qz::convert {
namespace {

using test::J;

// A file that may or may not go back, handing out what it is asked for.
struct FakeFile {
  std::string data;
  bool can_go_back = true;
  std::size_t pos = 0;
  std::size_t furthest = 0;  // the most bytes read before a rewind
  int rewinds = 0;

  Decoder Open() {
    return Decoder(
        [this](char* buffer, std::size_t size) {
          const std::size_t n = std::min(size, data.size() - pos);
          std::memcpy(buffer, data.data() + pos, n);
          pos += n;
          furthest = std::max(furthest, pos);
          return n;
        },
        [this] {
          ++rewinds;
          if (!can_go_back) return false;
          pos = 0;
          return true;
        });
  }
};

std::string ReadAll(Decoder& decoder) {
  std::string out;
  char buffer[4096];
  while (const std::size_t n = decoder.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

// What decides the encoding: the head of the file where it settles it, the
// whole file looked through and read again where it does not, or kept in a
// temporary file where the file cannot go back.
TEST(Decoder, LooksThroughTheWholeFileOnlyWhereItsHeadDoesNotSettleTheEncoding) {
  const std::string ascii(100000, 'a');
  struct Case {
    const char* rule;
    std::string file;
    bool can_go_back;
    std::string cp932;
    int rewinds;
  };
  const Case cases[] = {
      {"code page 932 in the head: read once", J("幹,1\r\n") + ascii, true, J("幹,1\r\n") + ascii,
       0},
      {"a mark settles it at once", "\xEF\xBB\xBF" + ascii + "幹", true, ascii + J("幹"), 0},
      {"UTF-8 first found past the head: read again from the start", ascii + "幹", true,
       ascii + J("幹"), 2},
      {"the same from a pipe: handed on while ASCII, then decided", ascii + "幹", false,
       ascii + J("幹"), 1},
      {"a pipe, code page 932 past the head", ascii + J("幹") + ascii, false,
       ascii + J("幹") + ascii, 1},
      {"a pipe, UTF-8 in its head and past it: kept in a temporary file", "幹" + ascii + "幹",
       false, J("幹") + ascii + J("幹"), 1},
      {"a pipe, a UTF-8 character cut between two reads", std::string(131071, 'a') + "幹b", false,
       std::string(131071, 'a') + J("幹") + "b", 1},
      {"a pipe, an end mark past the head", ascii + "\x1A\xFF", false, ascii + "\x1A", 1},
      {"an end mark in the head settles it", "a\x1A" + ascii + "\xFF", true, "a\x1A", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeFile file{c.file, c.can_go_back};
    Decoder decoder = file.Open();
    EXPECT_EQ(ReadAll(decoder).substr(0, c.cp932.size()), c.cp932);
    EXPECT_EQ(file.rewinds, c.rewinds);
  }
}

}  // namespace
}  // namespace qz::convert
