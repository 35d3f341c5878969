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
// A record is one short line; anything larger is none of the tool's.
constexpr std::uint64_t kRecordLimit = 64;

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

// The history folder of Zanmo's folder; null where it is missing and make
// is not set. Raises its FileError.
std::unique_ptr<platform::Folder> OpenHistory(const platform::Folder& folder, bool make) {
  try {
    return std::make_unique<platform::Folder>(folder, texts::kHistoryFolder, make);
  } catch (const FileError& error) {
    if (!make && error.kind == FileErrorKind::kPathNotFound) return nullptr;
    throw;
  }
}

// The kept states in history, newest first. Raises as ListEarlierStates.
std::vector<StateName> KeptStates(const platform::Folder& history) {
  std::vector<std::string> names;
  if (!history.ListNames(kHistoryNamesLimit, &names)) {
    throw Error(FillIn(texts::kErrorHistoryTooManyFiles, encoding::PathToText(history.path())));
  }
  std::vector<StateName> states;
  for (const std::string& name : names) {
    if (std::optional<StateName> state = ParseStateName(name)) states.push_back(std::move(*state));
  }
  std::sort(states.begin(), states.end(),
            [](const StateName& a, const StateName& b) { return a.number > b.number; });
  return states;
}

// What the record says replaced the state in OwnMaterial.org; nothing where
// there is no record the tool made.
std::optional<Change> RecordIn(const platform::Folder& history) {
  const std::optional<platform::FileFacts> facts =
      history.RegularFileFacts(texts::kHistoryBackupLabel);
  if (!facts || facts->size > kRecordLimit) return std::nullopt;
  try {
    std::string text = history.ReadFile(texts::kHistoryBackupLabel);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return ParseChange(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// What replaced the state OwnMaterial.org holds: the record, or where there
// is none, an unknown command at the file's last write.
Change BackupChange(const platform::Folder& folder, const platform::Folder* history) {
  if (history != nullptr) {
    if (const std::optional<Change> record = RecordIn(*history)) return *record;
  }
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
  const std::unique_ptr<platform::Folder> history = OpenHistory(folder, false);
  std::vector<EarlierState> states;
  if (folder.HoldsFile(texts::kBackupFile)) {
    states.push_back({1, BackupChange(folder, history.get()), std::string(texts::kBackupFile)});
  }
  if (!history) return states;
  int number = 2;
  for (StateName& kept : KeptStates(*history)) {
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
  const std::unique_ptr<platform::Folder> history = OpenHistory(folder, false);
  if (number < 2 || !history) throw missing;
  const std::vector<StateName> kept = KeptStates(*history);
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

KeptBackup::KeptBackup(platform::Folder& folder, const Change& change) {
  const bool has_backup = folder.HoldsFile(texts::kBackupFile);
  std::unique_ptr<platform::Folder> history;
  try {
    history = OpenHistory(folder, true);
  } catch (const FileError& error) {
    // Without a backup there is nothing to keep: the record is only told
    // where it can be.
    if (!has_backup) return;
    throw CannotWrite(folder.PathOf(texts::kHistoryFolder),
                      WriteResult(error.kind, error.system_code));
  }
  if (const std::optional<platform::FileFacts> facts =
          history->RegularFileFacts(texts::kHistoryBackupLabel);
      facts && facts->size <= kRecordLimit) {
    try {
      old_record_ = history->ReadFile(texts::kHistoryBackupLabel);
      had_record_ = true;
    } catch (const Error&) {
    }
  }
  if (has_backup) {
    const std::vector<StateName> kept = KeptStates(*history);
    const std::uint64_t next = kept.empty() ? 1 : kept.front().number + 1;
    const std::string name = StateNameOf(next, BackupChange(folder, history.get()));
    if (const WriteResult copied = folder.CopyInto(texts::kBackupFile, *history, name); !copied) {
      // Where another program holds the backup, the message names it.
      throw CannotWrite(
          platform::FileThatStoppedCopy(folder.PathOf(texts::kBackupFile), history->PathOf(name)),
          copied);
    }
    kept_ = name;
  }
  if (const WriteResult recorded =
          history->ReplaceWithBytes(texts::kHistoryBackupLabel, ChangeText(change) + "\n");
      !recorded) {
    if (!has_backup) return;
    history->Remove(kept_);
    history->Sync();
    throw CannotWrite(history->PathOf(texts::kHistoryBackupLabel), recorded);
  }
  history->Sync();
  history_ = std::move(history);
}

KeptBackup::~KeptBackup() {
  if (replaced_ || !history_) return;
  if (!kept_.empty()) history_->Remove(kept_);
  if (had_record_) {
    history_->ReplaceWithBytes(texts::kHistoryBackupLabel, old_record_);
  } else {
    history_->Remove(texts::kHistoryBackupLabel);
  }
  history_->Sync();
}

void TrimHistory(platform::Folder& folder) {
  try {
    const std::unique_ptr<platform::Folder> history = OpenHistory(folder, false);
    if (!history) return;
    std::uint64_t total = 0;
    std::size_t count = 0;
    bool removed = false;
    for (const StateName& state : KeptStates(*history)) {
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
