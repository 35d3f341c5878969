#include "data/history.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>

#include "common/texts.h"
#include "data/profile.h"
#include "text/encoding.h"

namespace qz::data {
namespace {

constexpr std::string_view kKinds = "xicr";
constexpr std::string_view kStateExtension = ".org";
constexpr std::size_t kNumberDigits = 8;

// "<time>-<kind><slot>", what a state's name and the record say of a change.
std::string ChangeText(const Change& change) {
  std::string text = std::to_string(std::max<std::int64_t>(change.time, 0));
  text.push_back('-');
  text.push_back(static_cast<char>(change.kind));
  text.push_back(static_cast<char>('0' + std::clamp(change.slot, 0, 9)));
  return text;
}

std::optional<std::uint64_t> Digits(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Change> ParseChange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || text.size() != dash + 3) return std::nullopt;
  const std::optional<std::uint64_t> time = Digits(text.substr(0, dash), 18);
  const char kind = text[dash + 1];
  const char slot = text[dash + 2];
  if (!time || kKinds.find(kind) == std::string_view::npos || slot < '0' || slot > '7') {
    return std::nullopt;
  }
  return Change{static_cast<ChangeKind>(kind), slot - '0', static_cast<std::int64_t>(*time)};
}

// A kept state's name, as the tool alone makes them.
struct StateName {
  std::uint64_t number = 0;
  Change change;
  std::string name;
};

std::optional<StateName> ParseStateName(std::string_view name) {
  if (name.size() < kNumberDigits + 1 + kStateExtension.size() ||
      name.substr(name.size() - kStateExtension.size()) != kStateExtension ||
      name[kNumberDigits] != '-') {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> number = Digits(name.substr(0, kNumberDigits), kNumberDigits);
  const std::optional<Change> change = ParseChange(
      name.substr(kNumberDigits + 1, name.size() - kNumberDigits - 1 - kStateExtension.size()));
  if (!number || *number == 0 || !change) return std::nullopt;
  return StateName{*number, *change, std::string(name)};
}

std::string StateNameOf(std::uint64_t number, const Change& change) {
  std::string digits = std::to_string(number);
  if (digits.size() < kNumberDigits) digits.insert(0, kNumberDigits - digits.size(), '0');
  return digits + "-" + ChangeText(change) + std::string(kStateExtension);
}

// The history folder of Zanmo's folder, to read; null where it is missing.
// Raises the FileError of one that cannot be opened.
std::unique_ptr<platform::Folder> OpenHistory(const platform::Folder& folder) {
  WriteResult failure;
  std::unique_ptr<platform::Folder> history =
      platform::Folder::OpenSubfolder(folder, texts::kHistoryFolder, false, &failure);
  if (!history && failure.cause() != FileErrorKind::kPathNotFound) {
    throw FileError(
        failure.cause(), failure.system_code(),
        folder.PathOf(texts::kHistoryFolder) + std::string(1, platform::kPathSeparators[0]));
  }
  return history;
}

constexpr std::string_view kRecordExtension = ".label";

// The record of what made OwnMaterial.org: an empty file named by it,
// "OwnMaterial.org.<time>-<command><slot>.label", so that it is read from
// the folder's names alone.
std::string RecordNameOf(const Change& change) {
  return std::string(texts::kBackupFile) + "." + ChangeText(change) + std::string(kRecordExtension);
}

std::optional<Change> ParseRecordName(std::string_view name) {
  const std::string prefix = std::string(texts::kBackupFile) + ".";
  if (name.size() <= prefix.size() + kRecordExtension.size() || !name.starts_with(prefix) ||
      !name.ends_with(kRecordExtension)) {
    return std::nullopt;
  }
  return ParseChange(
      name.substr(prefix.size(), name.size() - prefix.size() - kRecordExtension.size()));
}

// What the history folder holds of the tool's: the kept states, newest
// first, and the names of the records, with the newest record's change.
struct Listing {
  std::vector<StateName> states;
  std::vector<std::string> records;
  std::optional<Change> record;
};

// Reads the names of history. Raises as ListEarlierStates; where a command
// keeps (keeping), its error says that history cannot be written.
Listing ListingOf(const platform::Folder& history, bool keeping = false) {
  std::vector<std::string> names;
  bool complete = true;
  if (const WriteResult listed = history.ListNames(kHistoryNamesLimit, &names, &complete);
      !listed) {
    if (keeping) throw CannotWrite(history.path(), listed);
    throw FileError(listed.cause(), listed.system_code(), history.path());
  }
  if (!complete) {
    throw Error(FillIn(texts::kErrorHistoryTooManyFiles, encoding::PathToText(history.path())));
  }
  Listing listing;
  for (std::string& name : names) {
    if (std::optional<StateName> state = ParseStateName(name)) {
      listing.states.push_back(std::move(*state));
    } else if (const std::optional<Change> record = ParseRecordName(name)) {
      // A kill may leave an older one beside the newest.
      if (!listing.record || record->time >= listing.record->time) listing.record = record;
      listing.records.push_back(std::move(name));
    }
  }
  std::sort(listing.states.begin(), listing.states.end(),
            [](const StateName& a, const StateName& b) { return a.number > b.number; });
  return listing;
}

// What replaced the state OwnMaterial.org holds: the record, or where there
// is none, an unknown command at the file's last write.
Change BackupChange(const platform::Folder& folder, const std::optional<Change>& record) {
  if (record) return *record;
  Change unknown;
  if (const std::optional<platform::FileFacts> facts =
          folder.RegularFileFacts(texts::kBackupFile)) {
    unknown.time = facts->modified;
  }
  return unknown;
}

}  // namespace

Change ChangeNow(ChangeKind kind, int slot) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return {kind, slot, std::chrono::duration_cast<std::chrono::seconds>(now).count()};
}

std::vector<EarlierState> ListEarlierStates(const platform::Folder& folder) {
  const std::unique_ptr<platform::Folder> history = OpenHistory(folder);
  Listing listing;
  if (history) listing = ListingOf(*history);
  std::vector<EarlierState> states;
  if (folder.HoldsFile(texts::kBackupFile)) {
    states.push_back({1, BackupChange(folder, listing.record), std::string(texts::kBackupFile)});
  }
  int number = 2;
  for (StateName& kept : listing.states) {
    states.push_back({number++, kept.change, std::move(kept.name)});
  }
  return states;
}

namespace {

// Runs read on the folder and name of state number: OwnMaterial.org in
// folder for 1, its file in the history folder for the others, of which a
// missing one, and a FileError, raise the errors of ReadEarlierState.
template <typename Read>
auto OnEarlierState(const platform::Folder& folder, int number, const Read& read) {
  if (number == 1) return read(folder, texts::kBackupFile);
  const Error missing(FillIn(texts::kErrorHistoryStateMissing, std::to_string(number)));
  const std::unique_ptr<platform::Folder> history = OpenHistory(folder);
  if (number < 2 || !history) throw missing;
  const std::vector<StateName> kept = ListingOf(*history).states;
  const auto index = static_cast<std::size_t>(number - 2);
  if (index >= kept.size()) throw missing;
  // Only a regular file of the tool's is a state: a link under its name is
  // never followed, whoever made it.
  const std::string& name = kept[index].name;
  try {
    if (!history->RegularFileFacts(name)) {
      throw FileError(FileErrorKind::kNotRegularFile, 0, history->PathOf(name));
    }
    return read(*history, name);
  } catch (const FileError& error) {
    throw Error::Because(
        FillIn(texts::kErrorHistoryStateUnreadable, std::to_string(number)),
        encoding::PathToText(history->PathOf(name)) + ": " + FileErrorMessage(error));
  }
}

}  // namespace

std::string ReadEarlierState(const platform::Folder& folder, int number) {
  return OnEarlierState(folder, number, [](const platform::Folder& in, std::string_view name) {
    return in.ReadFile(name);
  });
}

std::vector<Text> EarlierStateValues(const platform::Folder& folder, int number,
                                     const Text& section, const std::vector<Text>& keys) {
  return OnEarlierState(folder, number, [&](const platform::Folder& in, std::string_view name) {
    // A missing file would read as one without the keys.
    if (!in.HoldsFile(name)) throw FileError(FileErrorKind::kFileNotFound, ENOENT, in.PathOf(name));
    return ReadProfileStrings(in, name, section, keys, Text());
  });
}

void KeptBackup::Keep() {
  Settle(false);
  platform::Folder& folder = *folder_;
  const Change& change = change_;
  const bool has_backup = folder.HoldsFile(texts::kBackupFile);
  WriteResult failure;
  std::unique_ptr<platform::Folder> history =
      platform::Folder::OpenSubfolder(folder, texts::kHistoryFolder, true, &failure);
  if (!history) {
    // Without a backup there is nothing to keep: the record is only made
    // where it can be.
    if (!has_backup) return;
    throw CannotWrite(folder.PathOf(texts::kHistoryFolder), failure);
  }
  Listing listing;
  try {
    listing = ListingOf(*history, true);
  } catch (const Error&) {
    if (!has_backup) return;
    throw;
  }
  if (has_backup) {
    const std::uint64_t next = listing.states.empty() ? 1 : listing.states.front().number + 1;
    const std::string name = StateNameOf(next, BackupChange(folder, listing.record));
    if (const WriteResult copied = folder.CopyInto(texts::kBackupFile, *history, name); !copied) {
      // Where another program holds the backup, the message names it.
      throw CannotWrite(
          platform::FileThatStoppedCopy(folder.PathOf(texts::kBackupFile), history->PathOf(name)),
          copied);
    }
    kept_ = name;
  }
  record_ = RecordNameOf(change);
  old_records_ = std::move(listing.records);
  const bool made_before =
      std::find(old_records_.begin(), old_records_.end(), record_) != old_records_.end();
  if (!made_before) {
    if (const WriteResult recorded = history->ReplaceWithBytes(record_, ""); !recorded) {
      if (!has_backup) return;
      history->Remove(kept_);
      history->Sync();
      throw CannotWrite(history->PathOf(record_), recorded);
    }
    made_record_ = true;
  }
  history->Sync();
  history_ = std::move(history);
}

void KeptBackup::Settle(bool backup_replaced) {
  if (history_ && backup_replaced) {
    // The new backup is in place: the records of the old ones go.
    bool removed = false;
    for (const std::string& old : old_records_) {
      if (old != record_) removed = history_->Remove(old) || removed;
    }
    if (removed) history_->Sync();
  } else if (history_) {
    if (!kept_.empty()) history_->Remove(kept_);
    if (made_record_) history_->Remove(record_);
    history_->Sync();
  }
  history_.reset();
  kept_.clear();
  record_.clear();
  old_records_.clear();
  made_record_ = false;
}

void TrimHistory(platform::Folder& folder) {
  try {
    const std::unique_ptr<platform::Folder> history = OpenHistory(folder);
    if (!history) return;
    std::uint64_t total = 0;
    std::size_t count = 0;
    bool removed = false;
    for (const StateName& state : ListingOf(*history).states) {
      const std::optional<platform::FileFacts> facts = history->RegularFileFacts(state.name);
      total += facts ? facts->size : 0;
      ++count;
      if (count > kHistoryKeptAtMost ||
          (count > kHistoryKeptAtLeast && total > kHistorySizeLimit)) {
        removed = history->Remove(state.name) || removed;
      }
    }
    if (removed) history->Sync();
  } catch (const Error&) {
    // What stays goes at the next command.
  }
}

}  // namespace qz::data
