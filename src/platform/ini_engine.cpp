#include "platform/ini_engine.h"

#include <cstddef>
#include <vector>

#include "text/cp932.h"

namespace qz::ini {
namespace {

enum class Kind { kBlank, kHeader, kComment, kEntry };

struct Line {
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // one past the content, before the line end
  std::size_t next = 0;   // one past the line end
  Kind kind = Kind::kBlank;
  std::string_view name;                   // section name or key
  std::optional<std::string_view> value;   // as read
  std::optional<std::string_view> stored;  // as a write compares it
};

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

void Classify(std::string_view content, Line* line) {
  const std::string_view text = Trim(content);
  if (text.empty()) {
    line->kind = Kind::kBlank;
  } else if (text.front() == '[') {
    line->kind = Kind::kHeader;
    std::string_view inner = text.substr(1);
    const std::size_t close = cp932::FindLastChar(inner, "]");
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    line->name = Trim(inner);
  } else if (text.front() == ';') {
    line->kind = Kind::kComment;
  } else {
    line->kind = Kind::kEntry;
    // '=' is never a trail byte, so a plain search is exact.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      line->name = text;
    } else {
      line->name = Trim(text.substr(0, equals));
      line->stored = ValueAsStored(text.substr(equals + 1));
      line->value = Unquote(*line->stored);
    }
  }
}

std::vector<Line> Parse(std::string_view file) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    Line line;
    line.begin = pos;
    const std::size_t stop = file.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      line.end = line.next = file.size();
    } else {
      line.end = stop;
      line.next = stop + 1;
      if (file[stop] == '\r' && stop + 1 < file.size() && file[stop + 1] == '\n') ++line.next;
    }
    Classify(file.substr(line.begin, line.end - line.begin), &line);
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// Index of the first header named section, or lines.size().
std::size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kHeader && cp932::EqualIgnoringCase(lines[i].name, section)) {
      return i;
    }
  }
  return lines.size();
}

// Index one past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Kind::kHeader) ++i;
  return i;
}

std::size_t FindKey(const std::vector<Line>& lines, std::size_t from, std::size_t to,
                    std::string_view key) {
  for (std::size_t i = from; i < to; ++i) {
    if (lines[i].kind == Kind::kEntry && cp932::EqualIgnoringCase(lines[i].name, key)) return i;
  }
  return to;
}

bool EndsWithLineEnd(std::string_view file) {
  return !file.empty() && (file.back() == '\n' || file.back() == '\r');
}

std::string EntryLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key).append("=").append(value).append("\r\n");
  return line;
}

}  // namespace

std::string_view ValueAsRead(std::string_view written) { return Unquote(Trim(written)); }

std::string_view ValueAsStored(std::string_view written) { return Trim(written); }

std::optional<std::string> ReadValue(std::string_view file, std::string_view section,
                                     std::string_view key) {
  const std::vector<Line> lines = Parse(file);
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return std::nullopt;
  const std::size_t end = SectionEnd(lines, header);
  const std::size_t entry = FindKey(lines, header + 1, end, key);
  if (entry == end || !lines[entry].value) return std::nullopt;
  return std::string(*lines[entry].value);
}

std::string WriteValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) {
  const std::vector<Line> lines = Parse(file);
  const std::size_t header = FindSection(lines, section);
  std::string out;
  out.reserve(file.size() + section.size() + key.size() + value.size() + 8);

  if (header == lines.size()) {
    out.append(file);
    if (!file.empty() && !EndsWithLineEnd(file)) out.append("\r\n");
    out.append("[").append(section).append("]\r\n").append(EntryLine(key, value));
    return out;
  }

  const std::size_t end = SectionEnd(lines, header);
  const std::size_t entry = FindKey(lines, header + 1, end, key);
  if (entry != end) {
    const Line& line = lines[entry];
    if (line.stored && *line.stored == value) return std::string(file);
    out.append(file.substr(0, line.begin));
    out.append(EntryLine(line.name, value));
    out.append(file.substr(line.next));
    return out;
  }

  std::size_t last = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind != Kind::kBlank) last = i;
  }
  const Line& after = lines[last];
  out.append(file.substr(0, after.next));
  if (after.next == after.end) out.append("\r\n");  // it ended the file without a line end
  out.append(EntryLine(key, value));
  out.append(file.substr(after.next));
  return out;
}

}  // namespace qz::ini
