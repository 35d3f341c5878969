#include "front/skipped_lines.h"

#include <string>

#include "common/texts.h"
#include "text/cp932.h"

namespace qz::front {

Text Visible(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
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
  while (end + cp932::CharLength(line, end) <= kSkippedLineBytes) {
    end += cp932::CharLength(line, end);
  }
  return Visible(line.substr(0, end)) + "...";
}

Text BrokenForBox(std::string_view line) {
  Text out;
  out.reserve(line.size() + line.size() / kBoxRunBytes * 2);
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t length = cp932::CharLength(line, pos);
    if (line[pos] == ' ') {
      run = 0;
    } else {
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

void SkippedLines::Add(std::size_t number, std::string_view line) {
  ++count_;
  if (shown_.size() < kept_) shown_.push_back(std::to_string(number) + ": " + ShownLine(line));
}

Text WithSkippedLines(const Text& notice, const SkippedLines& skipped) {
  if (skipped.count() == 0) return notice;
  Text text = notice + "\r\n\r\n" +
              FillIn(texts::kWarningSkippedLineCount, std::to_string(skipped.count()));
  for (const Text& line : skipped.shown()) text += "\r\n" + BrokenForBox(line);
  if (skipped.count() > skipped.shown().size()) {
    text += "\r\n" + MoreSkippedLines(skipped.count() - skipped.shown().size());
  }
  return text;
}

}  // namespace qz::front
