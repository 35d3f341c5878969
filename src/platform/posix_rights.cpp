// A privileged command's file work with the rights of the folder's owner, on
// POSIX. The file system user and group (setfsuid, setfsgid) and the groups
// are changed by the system calls themselves, which change the calling
// thread alone; the C library's setgroups would change every thread of the
// process.
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

namespace {

// The supplementary groups of the calling thread.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// The groups of user as the system lists them, with group (the user's own)
// first; only group when the system does not know the user.
std::vector<gid_t> GroupsOf(uid_t user, gid_t* group) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {*group};
  }
  *group = entry.pw_gid;
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    if (static_cast<std::size_t>(count) <= groups.size()) return {*group};
    groups.resize(static_cast<std::size_t>(count));
  }
}

}  // namespace

bool CallerIsPrivileged() { return ::geteuid() == 0; }

FolderOwnersRights::FolderOwnersRights(const Folder& folder) {
  struct stat info;
  if (::geteuid() != 0 || ::fstat(static_cast<int>(folder.handle()), &info) != 0 ||
      info.st_uid == 0) {
    return;
  }
  gid_t group = info.st_gid;
  const std::vector<gid_t> groups = GroupsOf(info.st_uid, &group);

  const int size = ::getgroups(0, nullptr);
  std::vector<gid_t> previous(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (size < 0 || ::getgroups(size, previous.data()) != size) {
    ok_ = false;
    return;
  }
  previous_groups_.assign(previous.begin(), previous.end());
  // The groups and the group first, while the user still has the privilege
  // to change them; setfsuid and setfsgid report the old value, so a second
  // call tells whether the first took.
  if (!SetThreadGroups(groups)) {
    ok_ = false;
    return;
  }
  changed_ = true;
  previous_group_ = static_cast<unsigned>(::setfsgid(group));
  previous_user_ = static_cast<unsigned>(::setfsuid(info.st_uid));
  ok_ = static_cast<gid_t>(::setfsgid(group)) == group &&
        static_cast<uid_t>(::setfsuid(info.st_uid)) == info.st_uid;
}

FolderOwnersRights::~FolderOwnersRights() {
  if (!changed_) return;
  // The user first: back at root, the thread may set its group and groups.
  ::setfsuid(static_cast<uid_t>(previous_user_));
  ::setfsgid(static_cast<gid_t>(previous_group_));
  SetThreadGroups(std::vector<gid_t>(previous_groups_.begin(), previous_groups_.end()));
}

}  // namespace qz::platform
