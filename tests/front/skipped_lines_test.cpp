/*
 * Checks how input lines that were skipped, or whose count looks odd, are reported to the user.
 * Lines are added to a bounded list that counts all of them but stores the first few, and the list
 * is then appended to a window's notice. Long lines are cut, and for a message box also broken,
 * between characters of code page 932 text. The command line's one-line warnings are built by
 * separate functions from the same wording.
 */
#include "front/skipped_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/cp932_literal.h"

namespace qz::front {
namespace {

using test::J;

TEST(SkippedLines, AWindowsNoticeListsTheFirstTenAndCountsTheRest) {
  struct Line {
    std::size_t number;
    const char* text;
  };
  struct Case {
    const char* rule;
    std::vector<Line> lines;
    const char* notice;
  };
  const std::vector<Line> twelve{{1, "a"}, {2, "b"}, {3, "c"},  {5, "d"},  {6, "e"},  {7, "f"},
                                 {8, "g"}, {9, "h"}, {10, "i"}, {11, "j"}, {12, "k"}, {40, "l"}};
  // A notice grows by a blank line, a heading with the full count and one row per listed line, all
  // joined by CR LF. Control bytes become a caret and a character, so 0D 0A shows as ^M^J.
  const Case cases[] = {
      {"nothing skipped: the notice as it is", {}, "変換終了"},
      {"one line",
       {{7, "アデナ,9"}},
       "変換終了\r\n\r\n既知の素材名ではないので 1 行を読み飛ばしました\r\n7: アデナ,9"},
      {"control bytes shown visibly, so they cannot break the lines",
       {{2, "a\r\nb\x1b[2J,1"}},
       "変換終了\r\n\r\n既知の素材名ではないので 1 行を読み飛ばしました\r\n2: a^M^Jb^[[2J,1"},
      {"twelve lines: ten listed, two counted", twelve,
       "変換終了\r\n\r\n既知の素材名ではないので 12 行を読み飛ばしました\r\n1: a\r\n2: b\r\n3: c\r\n"
       "5: d\r\n6: e\r\n7: f\r\n8: g\r\n9: h\r\n10: i\r\n11: j\r\nほかに 2 行を読み飛ばしました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The count builds up inside the object, so each case needs a fresh one.
    SkippedLines skipped(kSkippedLinesShown);
    for (const Line& line : c.lines) skipped.Add(line.number, J(line.text));
    EXPECT_EQ(WithSkippedLines(J("変換終了"), skipped), J(c.notice));
  }
}

TEST(SkippedLines, KeepsOnlyTheLinesShownHoweverManyAreSkipped) {
  SkippedLines skipped(kSkippedLinesShown);
  const std::string line(1000, 'x');
  // Every line is counted, but ten are stored, so memory stays bounded for a huge file. The notice
  // then reports 1000000 - 10 = 999990 more.
  for (std::size_t number = 1; number <= 1'000'000; ++number) skipped.Add(number, line);
  EXPECT_EQ(skipped.count(), 1'000'000u);
  ASSERT_EQ(skipped.shown().size(), kSkippedLinesShown);
  // The limit applies to the line's text; the number in front and the dots behind come on top of
  // it.
  EXPECT_EQ(skipped.shown().back(), "10: " + std::string(kSkippedLineBytes, 'x') + "...");
  EXPECT_NE(WithSkippedLines(J("変換終了"), skipped).find(J("ほかに 999990 行を読み飛ばしました")),
            std::string::npos);
}

TEST(SkippedLines, ALongLineIsCutBetweenCharacters) {
  const std::string limit(kSkippedLineBytes, 'x');
  const std::string short_by_one(kSkippedLineBytes - 1, 'x');
  const std::string kan = J("幹");  // two bytes
  struct Case {
    const char* rule;
    std::string line;
    std::string shown;
  };
  // With one byte of room left, 幹 would be split, so it is dropped whole and the result is one
  // byte under the limit before the dots. Starting one byte earlier it ends exactly at the limit
  // and stays, and the "z" alone is cut.
  const Case cases[] = {
      {"a line of the limit stays whole", limit, limit},
      {"one byte more is cut at the limit", limit + "y", limit + "..."},
      {"a double-byte character across the limit is left out whole", short_by_one + kan + "z",
       short_by_one + "..."},
      {"one ending at the limit is kept", short_by_one.substr(1) + kan + "z",
       short_by_one.substr(1) + kan + "..."},
      {"control bytes count as the bytes they are", std::string(kSkippedLineBytes, '\t') + "y",
       [] {
         // Each tab counts as one byte towards the limit but is shown as two, so the expected text
         // is twice the limit long before its dots.
         std::string tabs;
         for (std::size_t i = 0; i < kSkippedLineBytes; ++i) tabs += "^I";
         return tabs + "...";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ShownLine(c.line), c.shown);
  }
}

TEST(SkippedLines, ABoxBreaksLongRunsBetweenCharactersSoTheirEndShows) {
  const std::string run(kBoxRunBytes, 'x');
  const std::string kan = J("幹");  // two bytes
  struct Case {
    const char* rule;
    std::string line;
    std::string broken;
  };
  // A run is counted from the last space, which is why "7: " in front of a full run does not force
  // a break. The last case needs a cut line to span three full runs and a remainder that fits on
  // one line with its dots; changing kSkippedLineBytes or kBoxRunBytes can upset that.
  const Case cases[] = {
      {"a run of the limit stays on its line", "7: " + run, "7: " + run},
      {"one byte more goes onto the next line", "7: " + run + "y", "7: " + run + "\r\ny"},
      {"a space starts a new run", run + " " + run, run + " " + run},
      {"a double-byte character across the limit moves whole", run.substr(1) + kan + "z",
       run.substr(1) + "\r\n" + kan + "z"},
      {"a cut line keeps its dots in sight", ShownLine(std::string(100000, 'x')),
       run + "\r\n" + run + "\r\n" + run + "\r\n" +
           std::string(kSkippedLineBytes - 3 * kBoxRunBytes, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(BrokenForBox(c.line), c.broken);
  }
  // The window's notice lists the line broken, the command line's warning
  // keeps it on one line.
  SkippedLines skipped(kSkippedLinesShown);
  skipped.Add(3, std::string(1000, 'x'));
  // The prefix "3: " ends with a space, so breaking the text on its own gives the same result as
  // breaking the whole row.
  EXPECT_EQ(WithSkippedLines(J("変換終了"), skipped),
            J("変換終了\r\n\r\n既知の素材名ではないので 1 行を読み飛ばしました\r\n3: ") +
                BrokenForBox(ShownLine(std::string(1000, 'x'))));
  EXPECT_EQ(SkippedLineWarning("q.txt", 3, std::string(1000, 'x')).find('\n'), std::string::npos);
}

TEST(SkippedLines, TheCommandLinesWarningsNameTheFileAndTheLine) {
  EXPECT_EQ(SkippedLineWarning("qurno.txt", 2, J("アデナ,9\x7f")),
            J("qurno.txt:2: 既知の素材名ではないので読み飛ばしました: アデナ,9^?"));
  // The argument is the number of lines left over, not the total.
  EXPECT_EQ(MoreSkippedLines(3999900), J("ほかに 3999900 行を読み飛ばしました"));
  // The comma in "1,500" separates fields, so the count reads as 1 and 500 is a further field.
  EXPECT_EQ(OddCountWarning("qurno.txt", 4, J("炭,1,500\x1b"), data::OddCount::kMoreFields),
            J("qurno.txt:4: 個数のあとにも欄があります: 炭,1,500^["));
  EXPECT_EQ(OddCountWarning("q.txt", 1, J("黒炭,abc"), data::OddCount::kNotWholeNumber),
            J("q.txt:1: 個数が整数ではありません: 黒炭,abc"));
  EXPECT_EQ(MoreOddCounts(7), J("ほかに 7 行の個数も確かめてください"));
}

// Odd counts come after the skipped lines in a block of their own, each
// with its reason, bounded as the skipped lines are.
TEST(SkippedLines, AWindowsNoticeListsOddCountsBelowTheSkippedLines) {
  struct Odd {
    std::size_t number;
    const char* text;
    data::OddCount why;
  };
  struct Case {
    const char* rule;
    std::vector<std::pair<std::size_t, const char*>> skipped;
    std::vector<Odd> odd;
    const char* notice;
  };
  constexpr data::OddCount kNotWhole = data::OddCount::kNotWholeNumber;
  // One more than the ten that are listed, so that exactly one is left to be counted.
  std::vector<Odd> eleven;
  for (std::size_t number = 1; number <= 11; ++number)
    eleven.push_back({number, "幹,x", kNotWhole});
  std::string eleven_listed;
  for (std::size_t number = 1; number <= 10; ++number) {
    eleven_listed += "\r\n" + std::to_string(number) + ": 個数が整数ではありません: 幹,x";
  }
  const Case cases[] = {
      {"odd counts alone",
       {},
       {{3, "炭,1,500", data::OddCount::kMoreFields}, {5, "黒炭,abc", kNotWhole}},
       "変換終了\r\n\r\n個数を確かめてほしい行が 2 行あります（書いてあるとおりに書き込みます）"
       "\r\n3: 個数のあとにも欄があります: 炭,1,500\r\n5: 個数が整数ではありません: 黒炭,abc"},
      {"skipped lines first, then odd counts",
       {{1, "アデナ,9"}},
       {{2, "幹,-3", kNotWhole}},
       "変換終了\r\n\r\n既知の素材名ではないので 1 行を読み飛ばしました\r\n1: アデナ,9\r\n\r\n"
       "個数を確かめてほしい行が 1 行あります（書いてあるとおりに書き込みます）\r\n"
       "2: 個数が整数ではありません: 幹,-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    LineReport report;
    for (const auto& [number, text] : c.skipped) report.skipped.Add(number, J(text));
    // The reason is stored with the line and printed between its number and its text.
    for (const Odd& odd : c.odd) report.odd.Add(odd.number, J(odd.text), OddCountReason(odd.why));
    EXPECT_EQ(WithLineReport(J("変換終了"), report), J(c.notice));
  }
  LineReport report;
  for (const Odd& odd : eleven) report.odd.Add(odd.number, J(odd.text), OddCountReason(odd.why));
  EXPECT_EQ(
      WithLineReport(J("変換終了"), report),
      J("変換終了\r\n\r\n個数を確かめてほしい行が 11 行あります（書いてあるとおりに書き込みます）" +
        eleven_listed + "\r\nほかに 1 行の個数も確かめてください"));
  // An empty report adds nothing, not even the blank line, so a caller can pass its notice through
  // without checking first.
  EXPECT_EQ(WithLineReport(J("変換終了"), LineReport{}), J("変換終了"));
}

}  // namespace
}  // namespace qz::front
