// How the lines a conversion skipped are told, the same way by every
// front-end: the command line prints the first kSkippedLinesPrinted as
// warnings and counts the rest in one line; a window lists the first
// kSkippedLinesShown below the closing notice. Only the lines told and a
// count of the others are ever kept: a file picked by mistake may skip
// millions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "data/holdings.h"

namespace qz::front {

inline constexpr std::size_t kSkippedLinesPrinted = 100;
inline constexpr std::size_t kSkippedLinesShown = 10;

// The longest part of a skipped line that is told, in bytes; a longer line
// is cut there (between characters) and "..." follows.
inline constexpr std::size_t kSkippedLineBytes = 200;

// text with each control character (0x00-0x1F, 0x7F) written as ^ and a
// letter, as in ^[ for ESC, so that bytes read from a file cannot steer a
// terminal or break a message's lines. Such bytes are never part of a
// double-byte character.
Text Visible(std::string_view text);

// A skipped line as it is told: cut to kSkippedLineBytes, then Visible.
Text ShownLine(std::string_view line);

// The longest run of bytes without a space that a window's list puts on
// one line of its box. A message box wraps only at spaces and between
// double-byte characters, so a longer run would run past the box's edge,
// its end and "..." out of sight.
inline constexpr std::size_t kBoxRunBytes = 64;

// line (as the window's list shows it) with CR LF put in, between
// characters, wherever a run without a space would pass kBoxRunBytes.
Text BrokenForBox(std::string_view line);

// The command line's warning for one skipped line:
// "FILE:NUMBER: 既知の素材名ではないので読み飛ばしました: LINE".
Text SkippedLineWarning(std::string_view file, std::size_t number, std::string_view line);

// The line that sums up the skipped lines not told one by one:
// "ほかに COUNT 行を読み飛ばしました".
Text MoreSkippedLines(std::size_t count);

// The lines a conversion skipped: the first few as they are told, and how
// many there were in all.
class SkippedLines {
 public:
  // Keeps the first `kept` lines.
  explicit SkippedLines(std::size_t kept) : kept_(kept) {}

  // One skipped line, as CommandContext::skipped_line tells it; with a
  // reason, why it is told.
  void Add(std::size_t number, std::string_view line, std::string_view reason = {});

  // Every skipped line, kept or not.
  std::size_t count() const { return count_; }
  // The first lines, each "NUMBER: LINE", or "NUMBER: REASON: LINE" (LINE
  // as ShownLine gives it).
  const std::vector<Text>& shown() const { return shown_; }

 private:
  std::size_t kept_;
  std::size_t count_ = 0;
  std::vector<Text> shown_;
};

// The notice a window shows for notice when skipped holds lines: notice,
// an empty line, "既知の素材名ではないので COUNT 行を読み飛ばしました", the
// lines kept (each BrokenForBox), and MoreSkippedLines for the rest, joined
// by CR LF. Without
// skipped lines, notice unchanged.
Text WithSkippedLines(const Text& notice, const SkippedLines& skipped);

// Why a recognised line's count is told (CommandContext::odd_count):
// "個数が整数ではありません" or "個数のあとにも欄があります".
std::string_view OddCountReason(data::OddCount why);

// The command line's warning for one odd count, printed as many times as
// skipped lines are: "FILE:NUMBER: REASON: LINE".
Text OddCountWarning(std::string_view file, std::size_t number, std::string_view line,
                     data::OddCount why);

// The line that sums up the odd counts not told one by one:
// "ほかに COUNT 行の個数も確かめてください".
Text MoreOddCounts(std::size_t count);

// What a window tells of a Qurno file's lines: the first kSkippedLinesShown
// of those skipped and of those with odd counts (each with its reason), and
// how many of each there were.
struct LineReport {
  SkippedLines skipped{kSkippedLinesShown};
  SkippedLines odd{kSkippedLinesShown};

  // Has context tell its skipped lines and odd counts to this report, which
  // must outlive its use.
  void Collect(data::CommandContext& context);
};

// The lines of report as a window lists them, each block after an empty
// line: "既知の素材名ではないので COUNT 行を読み飛ばしました" with the skipped
// lines kept and MoreSkippedLines for the rest; then "個数を確かめてほしい行が
// COUNT 行あります（書いてあるとおりに書き込みます）" with the odd counts kept
// and MoreOddCounts for the rest. A block without lines is left out; an
// empty report gives no lines.
std::vector<Text> ReportLines(const LineReport& report);

// The notice a window shows for notice after reading a Qurno file: notice,
// then ReportLines (each BrokenForBox), joined by CR LF. Without lines to
// tell, notice unchanged.
Text WithLineReport(const Text& notice, const LineReport& report);

}  // namespace qz::front
