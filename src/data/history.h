// The earlier states of Zanmo's warehouse file: OwnMaterial.org holds the
// state before the last command, and each OwnMaterial.org that a backup
// replaces is kept, as it is, in the tool's own folder inside Zanmo's
// folder (texts::kHistoryFolder), so that a player can go back further than
// one command.
//
// A kept state is a file of its own there, named by the tool alone:
// "<number>-<time>-<command><slot>.org", its number (from 1, one more than
// the newest before it), and the command that replaced that state in
// OwnMaterial.ini, with when it ran (seconds since 1970 UTC), so that the
// name says all there is to know and the file appears whole or not at all.
// What replaced the state OwnMaterial.org holds is told by an empty file of
// the same folder named by it ("OwnMaterial.org.<time>-<command><slot>.label",
// the newest where a kill left two), so that the folder's names are all
// there is to read. Nothing else there is read; a name is never taken from
// input.
//
// The folder is reached through Zanmo's one open platform::Folder, never
// through a link, and refused where another user made it or others may
// write it; it is made for its owner alone, by the command's thread, so
// with the rights of Zanmo's folder's owner where root runs the command.
// A state is kept as a flushed copy of the old OwnMaterial.org, with its
// owner, group, permission bits and attributes, named only once whole
// (platform::Folder::CopyInto). Every read of the
// folder is bounded: at most kHistoryNamesLimit names are looked at, and a
// state is read as Zanmo's files are (platform::Folder::ReadFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "data/profile.h"
#include "platform/platform.h"

namespace qz::data {

// The command that replaced a state of OwnMaterial.ini.
enum class ChangeKind : char {
  kUnknown = 'x',  // made before the history kept its record
  kInitialize = 'i',
  kConvert = 'c',
  kRestore = 'r',
};

// What replaced a state, and when.
struct Change {
  ChangeKind kind = ChangeKind::kUnknown;
  int slot = 0;           // 1 to 7 for initialise and convert; 0 otherwise
  std::int64_t time = 0;  // seconds since 1970-01-01 UTC; 0 when not known

  bool operator==(const Change&) const = default;
};

// A change of kind on slot (0: none) at this moment.
Change ChangeNow(ChangeKind kind, int slot = 0);

// How many kept states stay after a command: always the newest
// kHistoryKeptAtLeast; older ones up to kHistoryKeptAtMost in all, while all
// of them together take at most kHistorySizeLimit bytes. The oldest go
// first, and only once the command that kept a new one has succeeded.
inline constexpr std::size_t kHistoryKeptAtLeast = 20;
inline constexpr std::size_t kHistoryKeptAtMost = 100;
inline constexpr std::uint64_t kHistorySizeLimit = std::uint64_t{64} << 20;

// The most names the history folder is read for; a folder with more (none
// of the tool's has) is refused with texts::kErrorHistoryTooManyFiles.
inline constexpr std::size_t kHistoryNamesLimit = 1000;

// One earlier state: state 1 is OwnMaterial.org, the kept ones follow,
// newest first.
struct EarlierState {
  int number = 0;
  Change replaced_by;
  std::string name;  // OwnMaterial.org, or the state's name in the history folder
};

// The earlier states of Zanmo's folder (the command's open folder), newest
// first: OwnMaterial.org where there is one (number 1), then the kept
// states, numbered from 2 on. Empty when there are none. Reads no state's
// bytes. Raises the FileError of a history folder that cannot be opened or
// read (a link, another user's folder included), and
// Error(texts::kErrorHistoryTooManyFiles) for one of more than
// kHistoryNamesLimit names.
std::vector<EarlierState> ListEarlierStates(const platform::Folder& folder);

// The bytes of state number (as ListEarlierStates numbers them). State 1 is
// OwnMaterial.org, read as the backup is (its FileError raised, a missing
// one's as kFileNotFound). For another number, Error("履歴に N 番の状態は
// ありません") where there is no such state, and Error("履歴の N 番の状態を
// 読めません") with the file's error under it where it cannot be read (not a
// regular file, a link that is not followed, past the size limit).
std::string ReadEarlierState(const platform::Folder& folder, int number);

// The values under keys in section of state number, read as show reads
// OwnMaterial.ini (ReadProfileStrings; the empty text for a missing key),
// with the errors of ReadEarlierState for a state that is missing or cannot
// be read.
std::vector<Text> EarlierStateValues(const platform::Folder& folder, int number,
                                     const Text& section, const std::vector<Text>& keys);

// Keeps the OwnMaterial.org of folder as the newest earlier state when a
// command's commit replaces it (keeper() is the keeper of
// WriteProfileStrings), and
// records change as what is replacing the state that the new
// OwnMaterial.org will hold. Keep runs at the commit's backup step, under
// the command's WriteGuard, just before the old OwnMaterial.org is
// replaced: once it returns, the kept state is durable (its folder
// flushed). Where there is no OwnMaterial.org, nothing is kept, and the
// record is made where it can be (a folder that cannot be made or written
// does not stop the command). Keep raises Error("<the history file> に
// 書き込めません") with its cause when it cannot keep (a full disk, the
// folder refused), having kept nothing: the commit then puts nothing in
// place.
//
// Settle(true), once the old OwnMaterial.org went, leaves the keep and
// removes the old records; Settle(false), and the destructor of a keep not
// settled, take the keep back (the state removed, the record as it was),
// for a commit that failed or was taken back. A kill in between leaves the
// old OwnMaterial.org both in its place and kept. Settle raises nothing.
class KeptBackup {
 public:
  KeptBackup(platform::Folder& folder, const Change& change) : folder_(&folder), change_(change) {}
  ~KeptBackup() { Settle(false); }
  KeptBackup(const KeptBackup&) = delete;
  KeptBackup& operator=(const KeptBackup&) = delete;

  void Keep();
  void Settle(bool backup_replaced);

  // Keep and Settle, for WriteProfileStrings; valid while this lives.
  BackupKeeper keeper() {
    return {[this] { Keep(); }, [this](bool backup_replaced) { Settle(backup_replaced); }};
  }

 private:
  platform::Folder* folder_;
  Change change_;
  std::unique_ptr<platform::Folder> history_;  // null where nothing was kept or recorded
  std::string kept_;                           // the kept state's name; empty for none
  std::string record_;                         // the new record's name
  std::vector<std::string> old_records_;       // the records before, which go once replaced
  bool made_record_ = false;
};

// Removes the oldest kept states beyond the bounds above, after a command
// that kept one has replaced OwnMaterial.ini. Never raises: what it cannot
// remove stays, to go at the next command.
void TrimHistory(platform::Folder& folder);

}  // namespace qz::data
