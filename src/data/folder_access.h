// What every command checks of Zanmo's folder before it touches a file in
// it, and what it holds while it reads them.
#pragma once

#include "data/profile.h"
#include "platform/platform.h"

namespace qz::data {

// Raises Error("<folder> はroot と所有者のほかにも書き込めるフォルダなので、
// rootでは読み書きしません", followed by the reason) where the caller is
// root and others than root and the folder's owner may write tool_folder
// (see platform::OtherWritersForRoot): a link another user planted there
// could lead root's reads and writes to any file. Nothing in the folder is
// then read or written. Elsewhere it does nothing.
void RefuseSharedFolderForRoot(const Path& tool_folder);

// Held by a command while it reads Zanmo's files in tool_folder (WriteGuard
// holds one too, for its writes): first RefuseSharedFolderForRoot, then,
// where the command runs as root and tool_folder belongs to another user,
// that user's rights for the thread's file work, so that what it reads is
// what the user could read (see platform::FolderOwnersRights).
class FolderAccess {
 public:
  explicit FolderAccess(const Path& tool_folder);
  FolderAccess(const FolderAccess&) = delete;
  FolderAccess& operator=(const FolderAccess&) = delete;

  // False when the owner's rights were needed but could not be taken; the
  // caller must then not touch the folder's files.
  bool ok() const { return rights_.ok(); }

  // Raises FileError(kAccessDenied) about the folder unless ok().
  void RequireOk() const;

 private:
  Path folder_;
  platform::FolderOwnersRights rights_;
};

}  // namespace qz::data
