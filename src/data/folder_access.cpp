#include "data/folder_access.h"

#include <cerrno>

#include "common/texts.h"
#include "text/encoding.h"

namespace qz::data {
namespace {

// tool_folder, once RefuseSharedFolderForRoot let it pass.
const Path& Refused(const Path& tool_folder) {
  RefuseSharedFolderForRoot(tool_folder);
  return tool_folder;
}

}  // namespace

void RefuseSharedFolderForRoot(const Path& tool_folder) {
  const platform::OtherWriters writers = platform::OtherWritersForRoot(tool_folder);
  if (writers == platform::OtherWriters::kNobody) return;
  const Path shown = tool_folder.empty() ? Path(".") : tool_folder;
  throw Error(FillIn(texts::kErrorRootInSharedFolder, encoding::PathToText(shown)) +
              Text(writers == platform::OtherWriters::kEveryone ? texts::kReasonWorldWritable
                                                                : texts::kReasonGroupWritable));
}

FolderAccess::FolderAccess(const Path& tool_folder)
    : folder_(tool_folder), rights_(Refused(tool_folder)) {}

void FolderAccess::RequireOk() const {
  if (!ok()) throw FileError(FileErrorKind::kAccessDenied, EPERM, folder_.empty() ? "." : folder_);
}

}  // namespace qz::data
