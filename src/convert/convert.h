// The convert command: one character's material counts from a Qurno file.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "data/holdings.h"
#include "platform/platform.h"

namespace qz::convert {

// A Qurno file read for a slot: the writes it makes, and Zanmo's folder,
// opened once before the file was read, for the command to work on.
struct Conversion {
  data::PendingWrites writes;
  std::unique_ptr<platform::Folder> folder;
};

// Why the count of a recognised line may not be what the player meant, or
// nothing: kNotWholeNumber when the count as it reads back
// (data::ValueAsRead of field 1, so spaces and one pair of quotes around it
// do not count) is empty or holds anything but the digits 0-9; else
// kMoreFields when a field after the count holds more than spaces and tabs.
std::optional<data::OddCount> OddCountOf(std::string_view line);

// What the convert command writes for the Qurno file at log_path into the
// slot at position, read as ConvertLog reads it; it writes nothing.
//
// Notices, in the order they are checked, and then returns nothing: no slot;
// an empty log_path; another folder than context.folder_identity
// (data::OpenCommandFolder, which opens the folder once); no OwnMaterial.ini
// in it. Then root is refused a folder others may write
// (data::RefuseSharedFolderForRoot on that folder), and the whole Qurno file
// is read with the caller's own rights (the command line's may be a pipe, see
// CommandContext::qurno_file_may_be_pipe, and a log_path of "-" may be the
// standard input, see CommandContext::dash_is_standard_input). Lines that name
// no known material are told to context.skipped_line, and recognised lines
// whose count is odd to context.odd_count (OddCountOf). The writes are the reset of the slot's
// section (data::ZeroedHoldings), then each recognised line's count under
// its material's key, in file order, cut at its first 0x00 byte. A stop
// requested through context.stop while the file is read raises Stopped.
// Raises Error when the Qurno file cannot be opened or read.
std::optional<Conversion> ReadConversion(const data::CommandContext& context, int position,
                                         const data::Path& log_path);

// Replaces the counts in the slot's holdings section of OwnMaterial.ini with
// those listed in the Qurno file at log_path (the system's form of the path,
// used exactly as given; relative to the current folder).
//
// First the Qurno file is read whole, as ReadConversion reads it (with its
// notices); only when it has been read to its end, under a WriteGuard, is OwnMaterial.ini backed up
// and are the 59 counts reset to "0" and each recognised line's count written in file order, all
// published at once (data::ResetHoldings), after which the command notices "変換終了" (kFinished).
// A kill or a failure leaves OwnMaterial.ini as before or as after the command, never between. A
// stop requested through context.stop while the file is read, or while another command holds the
// folder, raises Stopped with nothing written. Raises Error when the Qurno file cannot be opened or
// read (neither data file has then changed) or when a data file cannot be written.
Outcome ConvertLog(const data::CommandContext& context, int position, const data::Path& log_path);

}  // namespace qz::convert
