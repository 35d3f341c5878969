// Zanmo's folder as a command holds it: opened once, checked, and read with
// the rights its owner has.
#pragma once

#include <memory>
#include <optional>

#include "data/profile.h"
#include "platform/platform.h"

namespace qz::data {

// Raises Error("<folder> はroot と所有者のほかにも書き込めるフォルダなので、
// rootでは読み書きしません", followed by the reason) where the caller is
// root and others than root and the folder's owner may write folder, as
// asked of the open folder (see platform::Folder::WrittenByOthers): a link
// another user planted there could lead root's reads and writes to any
// file. Nothing in the folder is then read or written. Elsewhere it does
// nothing.
void RefuseSharedFolderForRoot(const platform::Folder& folder);

// Held by a command while it works on Zanmo's files in tool_folder
// (WriteGuard holds one too, for its writes): the folder, opened once
// (platform::Folder), through which every file of the command is reached;
// then RefuseSharedFolderForRoot on it; then, where the command runs as root
// and the folder belongs to another user, that user's rights for the
// thread's file work, so that what it reads and writes is what the user
// could (see platform::FolderOwnersRights).
class FolderAccess {
 public:
  // Raises FileError when the folder cannot be opened, and the refusal.
  explicit FolderAccess(const Path& tool_folder);
  // The same for a folder the command opened already.
  explicit FolderAccess(std::unique_ptr<platform::Folder> folder);
  FolderAccess(const FolderAccess&) = delete;
  FolderAccess& operator=(const FolderAccess&) = delete;

  // False when the owner's rights were needed but could not be taken; the
  // caller must then not touch the folder's files.
  bool ok() const { return rights_->ok(); }

  // Raises FileError(kAccessDenied) about the folder unless ok().
  void RequireOk() const;

  platform::Folder& folder() { return *folder_; }
  const platform::Folder& folder() const { return *folder_; }

  // Hands the folder over, for the command's WriteGuard to hold next; the
  // owner's rights stay until this is destroyed, and folder() may no longer
  // be called.
  std::unique_ptr<platform::Folder> Release() { return std::move(folder_); }

 private:
  std::unique_ptr<platform::Folder> folder_;
  std::optional<platform::FolderOwnersRights> rights_;  // once the folder passed
};

}  // namespace qz::data
