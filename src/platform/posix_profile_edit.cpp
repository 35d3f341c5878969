// A command's edits of a profile file on POSIX: the file's bytes in memory,
// edited by our own engine, and put in the file's place once by the replace
// (or the one write in place) of posix_replace.cpp; and whether a file may be
// changed at all, asked before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

using posix::Identity;

WriteResult MayReplace(const Path& path) {
  // stat() opens nothing, so a pipe or a device cannot block here.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return posix::WriteFailure(errno);
  }
  if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
  if (!posix::MayWrite(path, info)) return posix::WriteFailure(EACCES);
  return {};
}

struct ProfileEdit::State {
  Path file;
  bool ok = false;
  WriteResult failure{FileErrorKind::kOther, 0};  // why not, while !ok
  std::optional<Identity> read;                   // nothing: there was no file
  std::optional<ini::EditedFile> edited;
  bool changed = false;
};

ProfileEdit::ProfileEdit(const Path& file) : state_(std::make_unique<State>()) {
  state_->file = file;
  // Read through the descriptor whose state is noted, so that a change after
  // the note shows at Publish. Anything but a regular file is refused.
  struct stat info;
  posix::FileContent content = posix::ReadWholeFile(file, &info);
  if (content.error != 0) {
    if (content.error != ENOENT) {
      state_->failure = posix::ReadFailure(file, content.error);
      return;
    }
    state_->edited.emplace(std::string());
    state_->ok = true;
    return;
  }
  state_->read.emplace(info);
  state_->edited.emplace(std::move(content.bytes));
  state_->ok = true;
}

ProfileEdit::~ProfileEdit() = default;

bool ProfileEdit::ok() const { return state_->ok; }

WriteResult ProfileEdit::Put(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (!state_->ok) return state_->failure;
  state_->changed |= state_->edited->Write(section, key, value);
  return {};
}

WriteResult ProfileEdit::Publish() {
  if (!state_->ok) return state_->failure;
  struct stat info;
  const bool exists = ::stat(state_->file.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return posix::WriteFailure(errno);
  if (exists != state_->read.has_value() || (exists && !(Identity(info) == *state_->read))) {
    return {FileErrorKind::kKeptChanging, 0};
  }
  // Once published, a second Publish is a new edit's business.
  state_->ok = false;
  state_->failure = {FileErrorKind::kOther, 0};
  if (!state_->changed && exists) {
    // Nothing to write; a file that may not be written still says so.
    if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
    if (!posix::MayWrite(state_->file, info)) return posix::WriteFailure(EACCES);
    return {};
  }
  return posix::ReplaceFile(state_->file, state_->edited->Bytes(), std::nullopt);
}

}  // namespace qz::platform
