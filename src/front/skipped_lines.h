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

  // One skipped line, as CommandContext::skipped_line tells it.
  void Add(std::size_t number, std::string_view line);

  // Every skipped line, kept or not.
  std::size_t count() const { return count_; }
  // The first lines, each "NUMBER: LINE" (LINE as ShownLine gives it).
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

}  // namespace qz::front
