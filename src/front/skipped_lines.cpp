/*
 * Collects the lines a reading reports and words them for a terminal or a box. SkippedLines counts
 * every line but stores only the first few, already shortened and made visible, so memory stays
 * small whatever the file. AddBlock turns such a store into heading, lines and remainder, and
 * WithLines joins these to a notice, breaking long runs on the way. LineReport holds one store for
 * each kind of line, filled through the callbacks that Collect sets.
 */
#include "front/skipped_lines.h"

#include <string>

#include "common/texts.h"
#include "text/cp932.h"

namespace qz::front {

Text Visible(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
      // Flipping bit 0x40 gives the caret form: 0x1B becomes 0x5B, "[", and 0x7F becomes 0x3F,
      // "?".
      out.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Text ShownLine(std::string_view line) {
  if (line.size() <= kSkippedLineBytes) return Visible(line);
  std::size_t end = 0;
  // The line is longer than the limit here, so end stays inside it. A double-byte character
  // starting at offset 199 would end at 201, so the cut falls at 199.
  while (end + cp932::CharLength(line, end) <= kSkippedLineBytes) {
    end += cp932::CharLength(line, end);
  }
  // The cut counts the raw bytes; the result can be longer, since a control byte takes two.
  return Visible(line.substr(0, end)) + "...";
}

Text BrokenForBox(std::string_view line) {
  Text out;
  // Only a guess at the capacity; breaks before double-byte characters may need a little more.
  out.reserve(line.size() + line.size() / kBoxRunBytes * 2);
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t length = cp932::CharLength(line, pos);
    if (line[pos] == ' ') {
      run = 0;
    } else {
      // Tested before the character is added, so the break goes in front of it: in 70 letters
      // without a space it comes after the 64th.
      if (run + length > kBoxRunBytes) {
        out += "\r\n";
        run = 0;
      }
      run += length;
    }
    out.append(line.substr(pos, length));
    pos += length;
  }
  return out;
}

Text SkippedLineWarning(std::string_view file, std::size_t number, std::string_view line) {
  return Text(file) + ":" + std::to_string(number) + ": " + Text(texts::kWarningSkippedLine) +
         ": " + ShownLine(line);
}

Text MoreSkippedLines(std::size_t count) {
  return FillIn(texts::kWarningMoreSkippedLines, std::to_string(count));
}

void SkippedLines::Add(std::size_t number, std::string_view line, std::string_view reason) {
  // Counted before the check on kept_, so the total also covers lines that are not stored.
  ++count_;
  if (shown_.size() >= kept_) return;
  Text shown = std::to_string(number) + ": ";
  if (!reason.empty()) shown += Text(reason) + ": ";
  shown_.push_back(shown + ShownLine(line));
}

namespace {

// One block of ReportLines: an empty line, the heading with the count, the
// lines kept and the line for the rest (more_pattern); nothing when lines
// holds none.
void AddBlock(std::vector<Text>& out, const SkippedLines& lines, std::string_view heading_pattern,
              std::string_view more_pattern) {
  if (lines.count() == 0) return;
  out.emplace_back();
  out.push_back(FillIn(heading_pattern, std::to_string(lines.count())));
  for (const Text& line : lines.shown()) out.push_back(line);
  // With 12 lines counted and 10 kept, the last line tells of 2.
  if (lines.count() > lines.shown().size()) {
    out.push_back(FillIn(more_pattern, std::to_string(lines.count() - lines.shown().size())));
  }
}

Text WithLines(const Text& notice, const std::vector<Text>& lines) {
  Text text = notice;
  // CR LF comes before each line, so an empty list leaves notice as it was and an empty line shows
  // as a blank one.
  for (const Text& line : lines) text += "\r\n" + BrokenForBox(line);
  return text;
}

}  // namespace

Text WithSkippedLines(const Text& notice, const SkippedLines& skipped) {
  std::vector<Text> lines;
  AddBlock(lines, skipped, texts::kWarningSkippedLineCount, texts::kWarningMoreSkippedLines);
  return WithLines(notice, lines);
}

std::string_view OddCountReason(data::OddCount why) {
  return why == data::OddCount::kMoreFields ? texts::kWarningCountMoreFields
                                            : texts::kWarningCountNotWhole;
}

Text OddCountWarning(std::string_view file, std::size_t number, std::string_view line,
                     data::OddCount why) {
  return Text(file) + ":" + std::to_string(number) + ": " + Text(OddCountReason(why)) + ": " +
         ShownLine(line);
}

Text MoreOddCounts(std::size_t count) {
  return FillIn(texts::kWarningMoreOddCounts, std::to_string(count));
}

void LineReport::Collect(data::CommandContext& context) {
  // Both callbacks hold this, so they go on feeding this very object even if the report is copied
  // or moved. They replace callbacks context had before.
  context.skipped_line = [this](std::size_t number, const Text& line) {
    skipped.Add(number, line);
  };
  context.odd_count = [this](std::size_t number, const Text& line, data::OddCount why) {
    odd.Add(number, line, OddCountReason(why));
  };
}

std::vector<Text> ReportLines(const LineReport& report) {
  std::vector<Text> lines;
  AddBlock(lines, report.skipped, texts::kWarningSkippedLineCount, texts::kWarningMoreSkippedLines);
  AddBlock(lines, report.odd, texts::kWarningOddCountCount, texts::kWarningMoreOddCounts);
  return lines;
}

Text WithLineReport(const Text& notice, const LineReport& report) {
  return WithLines(notice, ReportLines(report));
}

}  // namespace qz::front
