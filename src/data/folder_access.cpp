/*
 * Opens Zanmo's folder once, refuses it to root where others could write there, and only then
 * takes on its owner's rights; RequireOk turns a failure to take them into an error.
 */
#include "data/folder_access.h"

#include <cerrno>

#include "common/texts.h"
#include "text/encoding.h"

namespace qz::data {

void RefuseSharedFolderForRoot(const platform::Folder& folder) {
  if (!platform::CallerIsPrivileged()) return;
  const platform::OtherWriters writers = folder.WrittenByOthers();
  if (writers == platform::OtherWriters::kNobody) return;
  // A folder given as an empty path is named "." so that the message doesn't show a blank.
  const Path shown = folder.path().empty() ? Path(".") : folder.path();
  throw Error(FillIn(texts::kErrorRootInSharedFolder, encoding::PathToText(shown)) +
              Text(writers == platform::OtherWriters::kEveryone ? texts::kReasonWorldWritable
                                                                : texts::kReasonGroupWritable));
}

FolderAccess::FolderAccess(const Path& tool_folder)
    : FolderAccess(std::make_unique<platform::Folder>(tool_folder)) {}

FolderAccess::FolderAccess(std::unique_ptr<platform::Folder> folder) : folder_(std::move(folder)) {
  // A throw here comes before rights_ is filled and leaves no FolderAccess behind, so ok() never
  // meets an empty rights_.
  RefuseSharedFolderForRoot(*folder_);
  rights_.emplace(*folder_);
}

void FolderAccess::RequireOk() const {
  if (!ok()) {
    // ok() gives only a bool, so EPERM is supplied as the system code.
    throw FileError(FileErrorKind::kAccessDenied, EPERM,
                    folder_->path().empty() ? "." : folder_->path());
  }
}

}  // namespace qz::data
