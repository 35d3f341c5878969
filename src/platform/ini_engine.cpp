#include "platform/ini_engine.h"

#include <cstddef>
#include <cstring>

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

// Where the line that starts at pos ends: at its first CR or LF, or at the
// end of the file. Both searches stop at the line's LF, so walking a file
// looks at each byte at most twice.
std::size_t LineEnd(std::string_view file, std::size_t pos) {
  const char* begin = file.data() + pos;
  const void* lf = std::memchr(begin, '\n', file.size() - pos);
  const std::size_t length = lf == nullptr
                                 ? file.size() - pos
                                 : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  const void* cr = std::memchr(begin, '\r', length);
  return pos +
         (cr == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(cr) - begin));
}

// The line that starts at pos (< file.size()), not yet classified.
Line LineAt(std::string_view file, std::size_t pos) {
  Line line;
  line.begin = pos;
  line.end = LineEnd(file, pos);
  line.next = line.end;
  if (line.next < file.size()) {
    ++line.next;
    if (file[line.end] == '\r' && line.next < file.size() && file[line.next] == '\n') ++line.next;
  }
  return line;
}

std::string_view Content(std::string_view file, const Line& line) {
  return file.substr(line.begin, line.end - line.begin);
}

// The first header named section, or nothing. Only lines that begin with a
// '[' are looked at closely.
std::optional<Line> FindSection(std::string_view file, std::string_view section) {
  for (std::size_t pos = 0; pos < file.size();) {
    Line line = LineAt(file, pos);
    const std::string_view content = Content(file, line);
    const std::size_t first = content.find_first_not_of(kBlanks);
    if (first != std::string_view::npos && content[first] == '[') {
      Classify(content, &line);
      if (cp932::EqualIgnoringCase(line.name, section)) return line;
    }
    pos = line.next;
  }
  return std::nullopt;
}

// What a section holds of one key: the entry of key (the first one, when it
// is there), and the section's last line that is not blank (the header, when
// there is none before the entry or the section's end).
struct KeyLookup {
  std::optional<Line> entry;
  Line last_non_blank;
};

KeyLookup FindKey(std::string_view file, const Line& header, std::string_view key) {
  KeyLookup found{std::nullopt, header};
  for (std::size_t pos = header.next; pos < file.size();) {
    Line line = LineAt(file, pos);
    Classify(Content(file, line), &line);
    if (line.kind == Kind::kHeader) break;
    if (line.kind == Kind::kEntry && cp932::EqualIgnoringCase(line.name, key)) {
      found.entry = line;
      break;
    }
    if (line.kind != Kind::kBlank) found.last_non_blank = line;
    pos = line.next;
  }
  return found;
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
  const std::optional<Line> header = FindSection(file, section);
  if (!header) return std::nullopt;
  const std::optional<Line> entry = FindKey(file, *header, key).entry;
  if (!entry || !entry->value) return std::nullopt;
  return std::string(*entry->value);
}

std::string WriteValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) {
  const std::optional<Line> header = FindSection(file, section);
  std::string out;
  out.reserve(file.size() + section.size() + key.size() + value.size() + 8);

  if (!header) {
    out.append(file);
    if (!file.empty() && !EndsWithLineEnd(file)) out.append("\r\n");
    out.append("[").append(section).append("]\r\n").append(EntryLine(key, value));
    return out;
  }

  const KeyLookup found = FindKey(file, *header, key);
  if (found.entry) {
    const Line& line = *found.entry;
    if (line.stored && *line.stored == value) return std::string(file);
    out.append(file.substr(0, line.begin));
    out.append(EntryLine(line.name, value));
    out.append(file.substr(line.next));
    return out;
  }

  const Line& after = found.last_non_blank;
  out.append(file.substr(0, after.next));
  if (after.next == after.end) out.append("\r\n");  // it ended the file without a line end
  out.append(EntryLine(key, value));
  out.append(file.substr(after.next));
  return out;
}

}  // namespace qz::ini
