// The export command: one character's counts taken back out as a Qurno file.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "convert/diff.h"
#include "data/holdings.h"
#include "platform/platform.h"

namespace qz::convert {

// Whether a count, as it reads from OwnMaterial.ini, goes into an exported
// Qurno file: a whole number above 0, written in ASCII digits only (leading
// zeros kept). Written as it reads, it converts back to a count that reads
// the same; a count left out converts back as "0", the reset's.
bool IsExportedCount(std::string_view count);

// The Qurno file of a slot's counts (counts[k] under key k, as they read):
// a "name,count" line ending in CR LF for each count IsExportedCount takes,
// in catalogue order; code page 932 bytes. Empty when none is taken.
Text QurnoFileOf(const std::array<Text, data::kMaterialKeyCount>& counts);

// The export command: writes the counts of the slot at position to a new
// Qurno file at file (the system's form of the path, relative to the
// current folder), which convert reads back to the same counts.
//
// Notices, in the order they are checked, and then writes nothing: no slot;
// an empty file; no OwnMaterial.ini (the last as ReadHoldings checks it).
// The counts are read as ReadHoldings reads them, under the folder's access;
// file is written after that, with the caller's own rights, through
// platform::PlaceNewFile: with TakenName::kRefuse only where nothing has the
// name at the moment it is given (else it raises Error("すでにあるファイル
// なので書き出しません...") about file, and leaves what is there), with
// kReplace in the place of the name itself, never through a link. Sets
// *left_out to the keys whose counts were left out although they hold
// something other than nothing or zeros (a negative count, a word), in
// catalogue order, and notices "書き出し終了" (kFinished).
// Raises Error, with nothing written, where file is one of Zanmo's data
// files (by any name and link, as the file system tells files apart:
// platform::SameFile), or lies in Zanmo's folder under a data file's name in
// other letter case, and CannotWrite's error where it cannot be written.
Outcome ExportHoldings(const data::CommandContext& context, int position, const data::Path& file,
                       platform::TakenName taken, std::vector<CountChange>* left_out,
                       const platform::PlaceNewFileHooks& hooks = {});

// The export command with its Qurno file handed to write (the command
// line's standard output) instead of placed under a name: the same notices
// but the empty file's, the same *left_out and closing notice. write raises
// Error where the bytes cannot be written.
Outcome ExportHoldingsTo(const data::CommandContext& context, int position,
                         const std::function<void(const Text& bytes)>& write,
                         std::vector<CountChange>* left_out);

}  // namespace qz::convert
