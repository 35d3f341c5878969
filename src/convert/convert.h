// The convert command: one character's material counts from a Qurno file.
#pragma once

#include "data/holdings.h"

namespace qz::convert {

// Replaces the counts in the slot's holdings section of OwnMaterial.ini with
// those listed in the Qurno file at log_path (the system's form of the path,
// used exactly as given; relative to the current folder).
//
// Notices, in the order they are checked: no slot; an empty log_path; no
// OwnMaterial.ini. Then the whole Qurno file is read first; only when it has
// been read to its end, under a WriteGuard, is OwnMaterial.ini backed up and
// are the 59 counts reset to "0" and each recognised line's count written in
// file order, all published at once (data::ResetHoldings), after which the
// command notices "変換終了" (kFinished). A kill or a failure leaves
// OwnMaterial.ini as before or as after the command, never between. Lines
// that name no known material are told to context.skipped_line while the
// file is read. A stop requested through context.stop while the file is
// read, or while another command holds the folder, raises Stopped with
// nothing written.
// Raises Error when the Qurno file cannot be opened or read (neither data
// file has then changed) or when a data file cannot be written.
Outcome ConvertLog(const data::CommandContext& context, int position, const data::Path& log_path);

}  // namespace qz::convert
