// Realistic Zanmo files for the fault tests, and what a command's writes
// may leave in OwnMaterial.ini.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_error.h"

namespace qz::test {

// Where a memory file system is (/dev/shm), or the usual temporary folder
// when there is none. Runs there are not slowed down by flushes to disk.
std::string MemoryFolder();
std::string DiskFolder();

// The slot the fault tests work on, and its section.
inline constexpr int kSlot = 3;
Text SlotSection();

// SaveData.ini naming all seven characters.
std::string SaveDataIni();

// OwnMaterial.ini as Zanmo keeps it: a settings section, the seven holdings
// sections of 59 counts each, a memo section with a comment, CR LF line
// ends. The slot's section holds only keys "0" to "40" (a reset adds the
// rest), so the file grows with every unit of a command. padding adds that
// many bytes to the memo section.
std::string RealisticOwnMaterial(std::size_t padding = 0);

// A Qurno file naming all 59 materials in key order, with unknown names
// between them; material k has the count CountOf(k).
std::string QurnoOfEveryMaterial();
Text CountOf(int key);

// One write of a command: key and value in the slot's section.
using Write = std::pair<Text, Text>;

// The writes of initialising the slot, and of converting
// QurnoOfEveryMaterial() into it.
std::vector<Write> InitializeWrites();
std::vector<Write> ConvertWrites();

// The file before the writes, then after each of them in turn.
std::vector<std::string> StatesAfter(const std::string& file, const std::vector<Write>& writes);

// The file after all of the writes, made one by one.
std::string StateAfter(std::string file, const std::vector<Write>& writes);

// The bytes of file outside the slot's section: everything before its
// header line and from the next header on. Found by plain byte search, so
// it does not depend on the profile engine.
std::string OutsideSlotSection(std::string_view file);

// The index of file among states, or -1.
int StateIndex(const std::vector<std::string>& states, const std::string& file);

// A line as the command-line companion prints it: the message with the
// error box's full stop when it is an error, in UTF-8, with its line end.
// An error's message of two lines (a failed write's cause under it) gives
// two, each with its own full stop.
std::string NoticeLine(std::string_view notice);
std::string ErrorLine(std::string_view message);

// The error message of a failed write of path, for cause.
Text CannotWrite(const std::string& path, FileErrorKind cause);

// Its first line, as the command line prints it: "<path> に書き込めません."
// and a line end, in UTF-8.
std::string CannotWriteLine(const std::string& path);

}  // namespace qz::test
