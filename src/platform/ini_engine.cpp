#include "platform/ini_engine.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>
#include <variant>

#include "text/cp932.h"
#include "text/encoding.h"

namespace qz::ini {
namespace {

// The editing rules below are written once, over a file's code units: the
// bytes of a code page 932 file, or the UTF-16 units of a Unicode file.
// What depends on the encoding lives in Units<Unit>.
template <class Unit>
struct Units;

template <>
struct Units<char> {
  // Where the line that starts at pos ends: at its first CR or LF, or at the
  // end of the file. Both searches stop at the line's LF, so walking a file
  // looks at each byte at most twice.
  static std::size_t LineEnd(std::string_view file, std::size_t pos) {
    const char* begin = file.data() + pos;
    const void* lf = std::memchr(begin, '\n', file.size() - pos);
    const std::size_t length = lf == nullptr
                                   ? file.size() - pos
                                   : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
    const void* cr = std::memchr(begin, '\r', length);
    return pos + (cr == nullptr ? length
                                : static_cast<std::size_t>(static_cast<const char*>(cr) - begin));
  }

  // A ']' byte may be the trail byte of a double-byte character.
  static std::size_t FindLastBracket(std::string_view text) {
    return cp932::FindLastChar(text, "]");
  }

  static bool SameName(std::string_view a, std::string_view b) {
    return cp932::EqualIgnoringCase(a, b);
  }
};

template <>
struct Units<char16_t> {
  static std::size_t LineEnd(std::u16string_view file, std::size_t pos) {
    while (pos < file.size() && file[pos] != u'\r' && file[pos] != u'\n') ++pos;
    return pos;
  }

  // ASCII units are always characters of their own in UTF-16.
  static std::size_t FindLastBracket(std::u16string_view text) { return text.rfind(u']'); }

  // As for code page 932: ASCII letters without regard to case, every other
  // character exactly.
  static bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
  }

  static char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }
};

enum class Kind { kBlank, kHeader, kComment, kEntry };

template <class Unit>
struct Line {
  using View = std::basic_string_view<Unit>;
  std::size_t begin = 0;  // first unit of the line
  std::size_t end = 0;    // one past the content, before the line end
  std::size_t next = 0;   // one past the line end
  Kind kind = Kind::kBlank;
  View name;                   // section name or key
  std::optional<View> value;   // as read
  std::optional<View> stored;  // as a write compares it
};

template <class Unit>
constexpr Unit kBlanks[] = {Unit(' '), Unit('\t')};

template <class Unit>
constexpr Unit kLineEnd[] = {Unit('\r'), Unit('\n')};

template <class Unit>
std::basic_string_view<Unit> Blanks() {
  return {kBlanks<Unit>, 2};
}

template <class Unit>
std::basic_string_view<Unit> Trim(std::basic_string_view<Unit> s) {
  const auto first = s.find_first_not_of(Blanks<Unit>());
  if (first == s.npos) return {};
  return s.substr(first, s.find_last_not_of(Blanks<Unit>()) - first + 1);
}

template <class Unit>
std::basic_string_view<Unit> Unquote(std::basic_string_view<Unit> value) {
  if (value.size() >= 2 && (value.front() == Unit('"') || value.front() == Unit('\'')) &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

template <class Unit>
void Classify(std::basic_string_view<Unit> content, Line<Unit>* line) {
  const std::basic_string_view<Unit> text = Trim(content);
  if (text.empty()) {
    line->kind = Kind::kBlank;
  } else if (text.front() == Unit('[')) {
    line->kind = Kind::kHeader;
    std::basic_string_view<Unit> inner = text.substr(1);
    const std::size_t close = Units<Unit>::FindLastBracket(inner);
    if (close != inner.npos) inner = inner.substr(0, close);
    line->name = Trim(inner);
  } else if (text.front() == Unit(';')) {
    line->kind = Kind::kComment;
  } else {
    line->kind = Kind::kEntry;
    // '=' is never part of another character, so a plain search is exact.
    const std::size_t equals = text.find(Unit('='));
    if (equals == text.npos) {
      line->name = text;
    } else {
      line->name = Trim(text.substr(0, equals));
      line->stored = Trim(text.substr(equals + 1));
      line->value = Unquote(*line->stored);
    }
  }
}

// The line that starts at pos (< file.size()), not yet classified.
template <class Unit>
Line<Unit> LineAt(std::basic_string_view<Unit> file, std::size_t pos) {
  Line<Unit> line;
  line.begin = pos;
  line.end = Units<Unit>::LineEnd(file, pos);
  line.next = line.end;
  if (line.next < file.size()) {
    ++line.next;
    if (file[line.end] == Unit('\r') && line.next < file.size() && file[line.next] == Unit('\n')) {
      ++line.next;
    }
  }
  return line;
}

template <class Unit>
std::basic_string_view<Unit> Content(std::basic_string_view<Unit> file, const Line<Unit>& line) {
  return file.substr(line.begin, line.end - line.begin);
}

// The first header named section, or nothing. Only lines that begin with a
// '[' are looked at closely.
template <class Unit>
std::optional<Line<Unit>> FindSection(std::basic_string_view<Unit> file,
                                      std::basic_string_view<Unit> section) {
  for (std::size_t pos = 0; pos < file.size();) {
    Line<Unit> line = LineAt(file, pos);
    const std::basic_string_view<Unit> content = Content(file, line);
    const std::size_t first = content.find_first_not_of(Blanks<Unit>());
    if (first != content.npos && content[first] == Unit('[')) {
      Classify(content, &line);
      if (Units<Unit>::SameName(line.name, section)) return line;
    }
    pos = line.next;
  }
  return std::nullopt;
}

// What a section holds of one key: the entry of key (the first one, when it
// is there), and the section's last line that is not blank (the header, when
// there is none before the entry or the section's end).
template <class Unit>
struct KeyLookup {
  std::optional<Line<Unit>> entry;
  Line<Unit> last_non_blank;
};

template <class Unit>
KeyLookup<Unit> FindKey(std::basic_string_view<Unit> file, const Line<Unit>& header,
                        std::basic_string_view<Unit> key) {
  KeyLookup<Unit> found{std::nullopt, header};
  for (std::size_t pos = header.next; pos < file.size();) {
    Line<Unit> line = LineAt(file, pos);
    Classify(Content(file, line), &line);
    if (line.kind == Kind::kHeader) break;
    if (line.kind == Kind::kEntry && Units<Unit>::SameName(line.name, key)) {
      found.entry = line;
      break;
    }
    if (line.kind != Kind::kBlank) found.last_non_blank = line;
    pos = line.next;
  }
  return found;
}

template <class Unit>
bool EndsWithLineEnd(std::basic_string_view<Unit> file) {
  return !file.empty() && (file.back() == Unit('\n') || file.back() == Unit('\r'));
}

template <class Unit>
void AppendEntryLine(std::basic_string_view<Unit> key, std::basic_string_view<Unit> value,
                     std::basic_string<Unit>* out) {
  out->append(key).append(1, Unit('=')).append(value).append(kLineEnd<Unit>, 2);
}

template <class Unit>
std::optional<std::basic_string_view<Unit>> Read(std::basic_string_view<Unit> file,
                                                 std::basic_string_view<Unit> section,
                                                 std::basic_string_view<Unit> key) {
  const std::optional<Line<Unit>> header = FindSection(file, section);
  if (!header) return std::nullopt;
  const std::optional<Line<Unit>> entry = FindKey(file, *header, key).entry;
  if (!entry) return std::nullopt;
  return entry->value;
}

// The values of keys in section, each as Read gives it, from one pass: the
// section is found once, and each of its lines is looked at once, against
// the keys not found yet.
template <class Unit>
std::vector<std::optional<std::basic_string_view<Unit>>> ReadAll(
    std::basic_string_view<Unit> file, std::basic_string_view<Unit> section,
    const std::vector<std::basic_string_view<Unit>>& keys) {
  std::vector<std::optional<std::basic_string_view<Unit>>> values(keys.size());
  const std::optional<Line<Unit>> header = FindSection(file, section);
  if (!header) return values;
  // A key's first entry settles it, also one without a value.
  std::vector<bool> settled(keys.size(), false);
  std::size_t open = keys.size();
  for (std::size_t pos = header->next; pos < file.size() && open > 0;) {
    Line<Unit> line = LineAt(file, pos);
    Classify(Content(file, line), &line);
    if (line.kind == Kind::kHeader) break;
    if (line.kind == Kind::kEntry) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!settled[i] && Units<Unit>::SameName(line.name, keys[i])) {
          settled[i] = true;
          values[i] = line.value;
          --open;
        }
      }
    }
    pos = line.next;
  }
  return values;
}

// One edit of a file's units: erase units from at on, then insert text there.
template <class Unit>
struct Splice {
  std::size_t at = 0;
  std::size_t erase = 0;
  std::basic_string<Unit> text;
};

// The edit that stores value under key in section of file, by the rules in
// the header; nothing when the file already holds it. header is the first
// header of section in file, or nothing when there is none. A mark before
// the file counts as a line of its own: a new section after a mark alone
// goes on a line after it.
template <class Unit>
std::optional<Splice<Unit>> PlanWrite(std::basic_string_view<Unit> file,
                                      const std::optional<Line<Unit>>& header,
                                      std::basic_string_view<Unit> section,
                                      std::basic_string_view<Unit> key,
                                      std::basic_string_view<Unit> value, bool after_mark) {
  Splice<Unit> splice;
  if (!header) {
    splice.at = file.size();
    if ((after_mark || !file.empty()) && !EndsWithLineEnd(file)) {
      splice.text.append(kLineEnd<Unit>, 2);
    }
    splice.text.append(1, Unit('[')).append(section).append(1, Unit(']')).append(kLineEnd<Unit>, 2);
    AppendEntryLine(key, value, &splice.text);
    return splice;
  }

  const KeyLookup<Unit> found = FindKey(file, *header, key);
  if (found.entry) {
    const Line<Unit>& line = *found.entry;
    if (line.stored && *line.stored == value) return std::nullopt;
    splice.at = line.begin;
    splice.erase = line.next - line.begin;
    AppendEntryLine(line.name, value, &splice.text);
    return splice;
  }

  const Line<Unit>& after = found.last_non_blank;
  splice.at = after.next;
  // It ended the file without a line end.
  if (after.next == after.end) splice.text.append(kLineEnd<Unit>, 2);
  AppendEntryLine(key, value, &splice.text);
  return splice;
}

// Stores value under key in section of file into *out; false, with *out
// untouched, when the file already holds it.
template <class Unit>
bool Write(std::basic_string_view<Unit> file, std::basic_string_view<Unit> section,
           std::basic_string_view<Unit> key, std::basic_string_view<Unit> value, bool after_mark,
           std::basic_string<Unit>* out) {
  const std::optional<Splice<Unit>> splice =
      PlanWrite(file, FindSection(file, section), section, key, value, after_mark);
  if (!splice) return false;
  out->reserve(file.size() - splice->erase + splice->text.size());
  out->append(file.substr(0, splice->at));
  out->append(splice->text);
  out->append(file.substr(splice->at + splice->erase));
  return true;
}

// The writes of one file made in memory. The file is held whole, except for
// the section written last (the open section): its bytes, from its header
// line to the next header line or the file's end, are held apart and edited
// there, so a write into it costs the size of the section, not of the file.
// Moving to another section puts the open one back. The open section is the
// first of its name in the file: edits inside it only add lines after its
// header, and a line it gains that is a header ends it for the next write
// as it would end it in the whole file.
template <class Unit>
class Working {
 public:
  using String = std::basic_string<Unit>;
  using View = std::basic_string_view<Unit>;

  Working(String text, bool after_mark) : text_(std::move(text)), after_mark_(after_mark) {}

  // Stores value under key in section, as Write would on the units so far;
  // false when they already hold it.
  bool Put(View section, View key, View value) {
    if (open_) {
      Line<Unit> header = LineAt<Unit>(open_->units, 0);
      Classify(Content<Unit>(open_->units, header), &header);
      if (Units<Unit>::SameName(header.name, section)) {
        const std::optional<Splice<Unit>> splice =
            PlanWrite<Unit>(open_->units, header, section, key, value, after_mark_);
        return splice && Apply(*splice, 0, &open_->units);
      }
      Close();
    }
    const std::optional<Line<Unit>> header = FindSection<Unit>(text_, section);
    const std::optional<Splice<Unit>> splice =
        PlanWrite<Unit>(text_, header, section, key, value, after_mark_);
    if (!splice) return false;
    if (header) {
      Open(*header);
      return Apply(*splice, open_->begin, &open_->units);
    }
    // A new section at the end. It is the first of its name only when its
    // header reads back as section, which no earlier header does: "[2 ]",
    // added for "2 ", reads as "2", which an earlier header may be too.
    const std::size_t begin = text_.size() + (splice->text.front() == Unit('[') ? 0 : 2);
    KeepFirstState();
    text_.append(splice->text);
    Line<Unit> added = LineAt<Unit>(text_, begin);
    Classify(Content<Unit>(text_, added), &added);
    if (Units<Unit>::SameName(added.name, section)) Open(added);
    return true;
  }

  // The units it was made from: the held whole, until a write changes that
  // (a copy is kept then).
  View First() const { return first_ ? View(*first_) : View(text_); }

  // How many units Assembled gives.
  std::size_t Size() const {
    if (!open_) return text_.size();
    return text_.size() - (open_->end - open_->begin) + open_->units.size();
  }

  // The units after every write, as up to three runs of units held here,
  // in order: nothing is copied.
  std::vector<View> Pieces() const {
    if (!open_) return {View(text_)};
    return {View(text_).substr(0, open_->begin), View(open_->units),
            View(text_).substr(open_->end)};
  }

  // The units after every write.
  String Assembled() const {
    if (!open_) return text_;
    String out;
    out.reserve(text_.size() - (open_->end - open_->begin) + open_->units.size());
    out.append(View(text_).substr(0, open_->begin));
    out.append(open_->units);
    out.append(View(text_).substr(open_->end));
    return out;
  }

 private:
  // Before the held whole changes for the first time.
  void KeepFirstState() {
    if (!first_) first_ = text_;
  }

  // Makes the edit on units that start at offset in the file; false when
  // it puts back the units it takes out.
  static bool Apply(const Splice<Unit>& splice, std::size_t offset, String* units) {
    const std::size_t at = splice.at - offset;
    if (units->compare(at, splice.erase, splice.text) == 0) return false;
    units->replace(at, splice.erase, splice.text);
    return true;
  }

  // Holds the section of header apart: from its header line to the next
  // header line or the file's end.
  void Open(const Line<Unit>& header) {
    const View text(text_);
    std::size_t end = header.next;
    while (end < text.size()) {
      Line<Unit> line = LineAt(text, end);
      const View content = Content(text, line);
      const std::size_t first = content.find_first_not_of(Blanks<Unit>());
      if (first != content.npos && content[first] == Unit('[')) break;
      end = line.next;
    }
    open_ = Section{header.begin, end, String(text.substr(header.begin, end - header.begin))};
  }

  void Close() {
    KeepFirstState();
    text_.replace(open_->begin, open_->end - open_->begin, open_->units);
    open_.reset();
  }

  struct Section {
    std::size_t begin;  // where it stands in text_
    std::size_t end;
    String units;  // as edited
  };

  String text_;
  std::optional<String> first_;  // the units it was made from, once text_ changed
  std::optional<Section> open_;
  bool after_mark_;
};

// A Unicode file: the UTF-16LE mark, then UTF-16LE units. A last odd byte
// is no unit; it is kept, at the file's end.
constexpr std::string_view kUtf16Mark = "\xFF\xFE";

bool IsUtf16(std::string_view file) { return file.substr(0, 2) == kUtf16Mark; }

std::u16string DecodeUtf16(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
  } else {
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
  }
  return units;
}

void AppendUtf16(std::u16string_view units, std::string* bytes) {
  const std::size_t start = bytes->size();
  bytes->resize(start + units.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes->data() + start, units.data(), units.size() * 2);
  } else {
    for (std::size_t i = 0; i < units.size(); ++i) {
      (*bytes)[start + 2 * i] = static_cast<char>(units[i] & 0xFF);
      (*bytes)[start + 2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
  }
}

bool HasLineEnd(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Whether a Unicode file tells text apart from every other text: its UTF-16
// form converts back to it.
bool KeptApartInUnicode(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || encoding::Utf16ToCp932(encoding::Cp932ToUtf16(text)) == text;
}

// Whether a header written for section reads back as that section.
bool HeaderReadsBack(std::string_view section) {
  return !HasLineEnd(section) && Trim(section) == section &&
         Units<char>::FindLastBracket(section) == std::string_view::npos &&
         KeptApartInUnicode(section);
}

// Whether an entry written for key reads back as that key.
bool EntryReadsBack(std::string_view key) {
  return !HasLineEnd(key) && key.find('=') == std::string_view::npos && Trim(key) == key &&
         (key.empty() || (key.front() != '[' && key.front() != ';')) && KeptApartInUnicode(key);
}

// key with its ASCII letters in lower case (not the trail bytes of
// double-byte characters): equal for the names SameName finds equal.
std::string FoldedName(std::string_view key) {
  std::string folded(key);
  for (std::size_t pos = 0; pos < folded.size();) {
    const std::size_t length = cp932::CharLength(folded, pos);
    if (length == 1 && folded[pos] >= 'A' && folded[pos] <= 'Z') {
      folded[pos] = static_cast<char>(folded[pos] - 'A' + 'a');
    }
    pos += length;
  }
  return folded;
}

}  // namespace

std::string_view ValueAsRead(std::string_view written) { return Unquote(Trim(written)); }

std::string_view ValueAsStored(std::string_view written) { return Trim(written); }

std::optional<std::string> ReadValue(std::string_view file, std::string_view section,
                                     std::string_view key) {
  if (IsUtf16(file)) {
    const std::u16string text = DecodeUtf16(file.substr(kUtf16Mark.size()));
    const std::optional<std::u16string_view> value =
        Read<char16_t>(text, encoding::Cp932ToUtf16(section), encoding::Cp932ToUtf16(key));
    if (!value) return std::nullopt;
    return encoding::Utf16ToCp932BestFit(*value);
  }
  const std::optional<std::string_view> value = Read(file, section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::vector<std::optional<std::string>> ReadValues(std::string_view file, std::string_view section,
                                                   const std::vector<std::string>& keys) {
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  if (IsUtf16(file)) {
    const std::u16string text = DecodeUtf16(file.substr(kUtf16Mark.size()));
    std::vector<std::u16string> wide_keys;
    wide_keys.reserve(keys.size());
    for (const std::string& key : keys) wide_keys.push_back(encoding::Cp932ToUtf16(key));
    const std::vector<std::u16string_view> key_views(wide_keys.begin(), wide_keys.end());
    for (const auto& value : ReadAll<char16_t>(text, encoding::Cp932ToUtf16(section), key_views)) {
      values.push_back(value ? std::optional(encoding::Utf16ToCp932BestFit(*value)) : std::nullopt);
    }
    return values;
  }
  const std::vector<std::string_view> key_views(keys.begin(), keys.end());
  for (const auto& value : ReadAll<char>(file, section, key_views)) {
    values.push_back(value ? std::optional(std::string(*value)) : std::nullopt);
  }
  return values;
}

std::string WriteValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) {
  if (IsUtf16(file)) {
    const std::string_view body = file.substr(kUtf16Mark.size());
    std::u16string text;
    if (!Write<char16_t>(DecodeUtf16(body), encoding::Cp932ToUtf16(section),
                         encoding::Cp932ToUtf16(key), encoding::Cp932ToUtf16(value), true, &text)) {
      return std::string(file);
    }
    std::string out(kUtf16Mark);
    out.reserve(kUtf16Mark.size() + text.size() * 2 + 1);
    AppendUtf16(text, &out);
    if (body.size() % 2 != 0) out.push_back(body.back());
    return out;
  }
  std::string out;
  if (!Write(file, section, key, value, false, &out)) return std::string(file);
  return out;
}

struct EditedFile::State {
  std::variant<Working<char>, Working<char16_t>> working;
  std::string odd_byte;  // a Unicode file's last odd byte
  std::string unicode;   // a Unicode file's bytes as it was made from
};

EditedFile::EditedFile(std::string file) {
  if (IsUtf16(file)) {
    const std::string_view body = std::string_view(file).substr(kUtf16Mark.size());
    // NOLINTNEXTLINE(modernize-make-unique): State is an aggregate
    state_.reset(new State{Working<char16_t>(DecodeUtf16(body), true),
                           std::string(body.substr(body.size() & ~std::size_t{1})), file});
  } else {
    // NOLINTNEXTLINE(modernize-make-unique): State is an aggregate
    state_.reset(new State{Working<char>(std::move(file), false), {}, {}});
  }
}

EditedFile::~EditedFile() = default;
EditedFile::EditedFile(EditedFile&&) noexcept = default;
EditedFile& EditedFile::operator=(EditedFile&&) noexcept = default;

bool EditedFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (auto* unicode = std::get_if<Working<char16_t>>(&state_->working)) {
    return unicode->Put(encoding::Cp932ToUtf16(section), encoding::Cp932ToUtf16(key),
                        encoding::Cp932ToUtf16(value));
  }
  return std::get<Working<char>>(state_->working).Put(section, key, value);
}

std::string_view EditedFile::Original() const {
  if (std::holds_alternative<Working<char16_t>>(state_->working)) return state_->unicode;
  return std::get<Working<char>>(state_->working).First();
}

std::size_t EditedFile::Size() const {
  if (const auto* unicode = std::get_if<Working<char16_t>>(&state_->working)) {
    return kUtf16Mark.size() + unicode->Size() * 2 + state_->odd_byte.size();
  }
  return std::get<Working<char>>(state_->working).Size();
}

std::vector<std::string_view> EditedFile::Pieces(std::string* storage) const {
  if (std::holds_alternative<Working<char16_t>>(state_->working)) {
    *storage = Bytes();
    return {*storage};
  }
  return std::get<Working<char>>(state_->working).Pieces();
}

std::string EditedFile::Bytes() const {
  if (const auto* unicode = std::get_if<Working<char16_t>>(&state_->working)) {
    const std::u16string units = unicode->Assembled();
    std::string out(kUtf16Mark);
    out.reserve(kUtf16Mark.size() + units.size() * 2 + state_->odd_byte.size());
    AppendUtf16(units, &out);
    out.append(state_->odd_byte);
    return out;
  }
  return std::get<Working<char>>(state_->working).Assembled();
}

PendingValues::PendingValues(std::string section)
    : section_(std::move(section)), plain_section_(HeaderReadsBack(section_)) {}

void PendingValues::Add(std::string_view key, std::string_view value) {
  if (!plain_section_ || !EntryReadsBack(key) || HasLineEnd(value)) {
    // Where this write lands may depend on every write before it, and a
    // value with a line end may add lines that move later writes: a header
    // in it ends the section for them.
    runs_.push_back({std::string(key), std::string(value), false, true});
    open_runs_.clear();
    return;
  }
  const bool plain_value = KeptApartInUnicode(value);
  std::string folded = FoldedName(key);
  if (const auto open = open_runs_.find(folded); open != open_runs_.end()) {
    Run& run = runs_[open->second];
    // The same value again changes nothing more, in any file.
    if (run.value == value) return;
    if (!run.alone && plain_value) {
      run.varied = true;
      // As the file does: a value the entry stores already leaves it as it is.
      if (ValueAsStored(run.value) != value) run.value = value;
      return;
    }
  }
  runs_.push_back({std::string(key), std::string(value), false, !plain_value});
  open_runs_[std::move(folded)] = runs_.size() - 1;
}

void PendingValues::Replay(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& write) const {
  for (const Run& run : runs_) {
    // A run of different values ends with its last value written, also where
    // the file stored that value before: a first write of another value
    // makes sure of that.
    if (run.varied) write(section_, run.key, run.value.empty() ? "x" : "");
    write(section_, run.key, run.value);
  }
}

}  // namespace qz::ini
