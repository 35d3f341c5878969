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

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qz::ini {

// The value of key in section of the file's bytes, in code page 932, or
// nothing when the section, the key or the key's value is missing.
std::optional<std::string> ReadValue(std::string_view file, std::string_view section,
                                     std::string_view key);

// The values of keys in section of the file's bytes, each as ReadValue gives
// it, from one pass over the file: the section is found once, however many
// keys are read.
std::vector<std::optional<std::string>> ReadValues(std::string_view file, std::string_view section,
                                                   const std::vector<std::string>& keys);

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

  // The bytes it was made from, without a copy of them where the file is in
  // code page 932 and the writes so far changed only one section. Valid
  // until the next Write.
  std::string_view Original() const;

  // How many bytes Bytes gives, without making them.
  std::size_t Size() const;

  // The bytes Bytes gives, as runs of bytes to be written one after the
  // other. A file in code page 932 gives views of what the edit holds, so
  // that writing it copies nothing; a Unicode file's bytes are made in
  // *storage. Valid until the next Write, or storage changes.
  std::vector<std::string_view> Pieces(std::string* storage) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes into one section, held until they are made (Replay), perhaps more
// than once, on a file that another program may have changed meanwhile. A
// run of writes of one key is held as one pending write: the key keeps the
// place and the spelling of its first write, and the value is the last one,
// except that a value the key already stores (ValueAsStored) changes
// nothing, as in a file. So memory grows with the keys, not with the writes.
//
// Replaying makes, on any file, exactly the bytes of the writes made one by
// one. Where holding them as one could not promise that, a write is held
// apart, as a write of its own: a value with a line end; a key that a line
// would not read back as itself (surrounding spaces or tabs, an '=', a first
// '[' or ';', a line end); and in a section that a header would not read back
// as itself, every write. A key or value that a Unicode file cannot tell
// apart from another one (bytes that are not code page 932, or one of a
// character's two codes) is held apart too, as the file may be Unicode by
// the time it is written (the same value again joins it all the same). A
// write whose key is held apart, or whose value
// holds a line end, ends every run before it: later writes start new ones.
class PendingValues {
 public:
  explicit PendingValues(std::string section);

  // Adds a write of value under key, after those added so far.
  void Add(std::string_view key, std::string_view value);

  // The section every write goes to.
  const std::string& section() const { return section_; }

  // Makes the writes, in order, through write(section, key, value): one or
  // two writes for each key's run (two where its values differed, so that
  // the last one is written even where the file stored it before the run).
  void Replay(
      const std::function<void(std::string_view, std::string_view, std::string_view)>& write) const;

  // How many runs are held.
  std::size_t size() const { return runs_.size(); }

 private:
  struct Run {
    std::string key;    // as its first write spelled it
    std::string value;  // what the run leaves stored
    bool varied;        // not every write gave the same value
    bool alone;         // held apart: takes no further writes
  };
  std::string section_;
  bool plain_section_;
  std::vector<Run> runs_;
  std::unordered_map<std::string, std::size_t> open_runs_;  // by key, letter case folded
};

// What a read gives back for a value stored as written: without surrounding
// spaces and tabs, and without one pair of matching quotes.
std::string_view ValueAsRead(std::string_view written);

// The value a line stores, as a write compares it: without surrounding spaces
// and tabs, quotes kept. A write of exactly this value changes nothing; so
// "k = 1 " stays as it is when 1 is written, but k="1" becomes k=1.
std::string_view ValueAsStored(std::string_view written);

}  // namespace qz::ini
