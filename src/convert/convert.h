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
// been read to its end are OwnMaterial.ini backed up, the 59 counts reset to
// "0" and each recognised material's count written, under a WriteGuard,
// after which the command notices "変換終了" (kFinished). Lines that name no
// known material are told to context.skipped_line while the file is read.
// Raises Error when the Qurno file cannot be opened or read (neither data
// file has then changed) or when a data file cannot be written.
Outcome ConvertLog(const data::CommandContext& context, int position, const data::Path& log_path);

}  // namespace qz::convert
