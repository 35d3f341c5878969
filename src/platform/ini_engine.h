// Our own engine for profile (ini) files, used where the system has no
// profile functions. It reads and edits a file's bytes the way the Windows
// profile functions do for everything Zanmo's files can hold, so that Zanmo
// keeps reading what we write.
//
// Reading:
//  - Lines end at CR LF, LF or a lone CR. Blank lines are ignored.
//  - A line whose first non-blank character is '[' opens a section; its name
//    runs to the last ']' of the line (to the line's end when there is none)
//    and loses surrounding spaces and tabs. Text after that ']' is ignored.
//  - A line whose first non-blank character is ';' is a comment.
//  - Any other line is an entry: the key is the text before the first '=',
//    the value the text after it, both without surrounding spaces and tabs.
//    A value wrapped in one pair of matching quotes (" or ') loses them.
//    A line without '=' is an entry without a value: reading it gives none.
//  - Section and key names compare character by character, ASCII letters
//    without regard to case; double-byte characters compare exactly, so a
//    trail byte in the ASCII letter range is never folded.
//  - Of two equal sections only the first is used; of two equal keys in it,
//    the first.
//  - Entries before the first section belong to no section.
//
// Writing edits the one line concerned and keeps every other byte as it was:
//  - An existing key (the first match) gets its line replaced by
//    "key=value" CR LF, keeping the key's own spelling. When the key already
//    stores the new value (see ValueAsStored), nothing changes at all.
//  - A missing key is added after the last non-blank line of its section
//    (after a trailing comment, before blank lines and the next header).
//  - A missing section is added at the end of the file, on a line of its
//    own, followed by the key.
//  - Written lines end in CR LF. An untouched line keeps its own line end;
//    a line that ended the file without a line end gets CR LF when a new
//    line has to follow it.
//
// Encodings:
//  - A file that begins with the UTF-16LE mark (FF FE) is a Unicode file:
//    the rules above apply to its UTF-16LE code units after the mark, so an
//    untouched line keeps its units, and a written line is UTF-16LE with
//    CR LF. The mark stays, and counts as a first line of its own: a new
//    section in a file of only the mark goes on the line after it. A last
//    odd byte is no unit and stays at the file's end. Names and values are
//    given and returned in code page 932 and converted at this edge (see
//    text/encoding.h). A value reads as Windows converts it: a character
//    without a code page 932 form takes its best-fit character where
//    Windows' table has one (e with diaeresis reads e), and reads '?'
//    otherwise. Names compare as UTF-16: [Zo\xC3\xAB] is no section Zoe.
//  - Every other file is code page 932 bytes. No other mark is known: a
//    UTF-8 mark (EF BB BF) is part of the first line, and FE FF is two bytes
//    of the first line like any others.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qz::ini {

// The value of key in section of the file's bytes, in code page 932, or
// nothing when the section, the key or the key's value is missing.
std::optional<std::string> ReadValue(std::string_view file, std::string_view section,
                                     std::string_view key);

// The file's bytes after storing value under key in section, by the rules
// above, in the file's own encoding. The value is stored as given, also when
// empty.
std::string WriteValue(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value);

// A file's bytes and writes made on them in memory, in order: the bytes after
// them are exactly those of WriteValue applied write by write (in a Unicode
// file too). The file is held once; a run of writes into one section costs
// the size of that section each, and one pass over the file to find it and
// one to put the bytes together (Bytes), not a pass and a copy per write.
class EditedFile {
 public:
  explicit EditedFile(std::string file);
  ~EditedFile();
  EditedFile(EditedFile&&) noexcept;
  EditedFile& operator=(EditedFile&&) noexcept;

  // Stores value under key in section, as WriteValue does. False when that
  // leaves the bytes as they were.
  bool Write(std::string_view section, std::string_view key, std::string_view value);

  // The bytes after every write so far.
  std::string Bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What a read gives back for a value stored as written: without surrounding
// spaces and tabs, and without one pair of matching quotes.
std::string_view ValueAsRead(std::string_view written);

// The value a line stores, as a write compares it: without surrounding spaces
// and tabs, quotes kept. A write of exactly this value changes nothing; so
// "k = 1 " stays as it is when 1 is written, but k="1" becomes k=1.
std::string_view ValueAsStored(std::string_view written);

}  // namespace qz::ini
