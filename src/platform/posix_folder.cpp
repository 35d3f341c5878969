// Zanmo's folder on POSIX: one descriptor, opened once, and every data file
// reached from it by its own name, with the rule for symbolic links in it;
// the reads, the backup copy and the replacements made through it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

using posix::FileDescriptor;
using posix::Identity;
using posix::Place;
using posix::Reached;

namespace {

// Whether group is the private group of user: named as the user, with no
// other member listed. Its write permission lets nobody else in.
bool IsPrivateGroup(gid_t group_id, uid_t user) {
  // A lookup that fails, finds nothing or outgrows its buffer answers false, so the group then
  // counts as shared and its write permission as others'.
  std::vector<char> buffer(16384);
  passwd user_entry;
  passwd* user_found = nullptr;
  if (::getpwuid_r(user, &user_entry, buffer.data(), buffer.size(), &user_found) != 0 ||
      user_found == nullptr) {
    return false;
  }
  const std::string name = user_entry.pw_name;
  std::vector<char> group_buffer(65536);
  group group_entry;
  group* group_found = nullptr;
  if (::getgrgid_r(group_id, &group_entry, group_buffer.data(), group_buffer.size(),
                   &group_found) != 0 ||
      group_found == nullptr || name != group_entry.gr_name) {
    return false;
  }
  // gr_mem ends with a null pointer. The user's own name may stand in it; a single other name is
  // enough to say no.
  for (char** member = group_entry.gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

// The widest permission wins: mode 0777 gives kEveryone whatever the group is. Write permission
// for group 0 is passed over like that of a private group, so 0775 with group 0 gives kNobody.
OtherWriters WritersOf(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0) return OtherWriters::kEveryone;
  if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0 &&
      !IsPrivateGroup(info.st_gid, info.st_uid))
    return OtherWriters::kGroup;
  return OtherWriters::kNobody;
}

// A path without the separators that end it ("/" itself stays): a last
// component followed by "/" would be followed whatever it is.
Path WithoutTrailingSeparators(const Path& path) {
  // "/data//" becomes "/data", "///" becomes "/", and an empty path becomes ".", the current
  // folder.
  if (path.empty()) return ".";
  const std::size_t last = path.find_last_not_of('/');
  if (last == Path::npos) return "/";
  return path.substr(0, last + 1);
}

// ENOENT and ENOTDIR get kinds of their own here, since the path names a folder, not a data file;
// other codes go through the common mapping.
FileError FolderError(int code, const Path& path) {
  if (code == ENOENT) return FileError(FileErrorKind::kFolderNotFound, code, path);
  if (code == ENOTDIR) return FileError(FileErrorKind::kPathNotFound, code, path);
  return posix::ErrorFromErrno(code, path);
}

}  // namespace

Folder::Folder(const Path& path) : handle_(-1), path_(path) {
  const Path openable = WithoutTrailingSeparators(path);
  const Path shown = path.empty() ? Path(".") : path;
  // An O_PATH descriptor serves as a starting point for the *at calls and for fstat, but can be
  // neither read nor fsynced; ListNames and Sync therefore open "." through it again.
  int fd = posix::OpenRetrying(openable.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0 && errno == ENOTDIR) {
    // A symbolic link in the last component is followed only where it is
    // the caller's, root's, or that of the owner of the folder it leads to.
    struct stat link;
    // With these flags the open gives ENOTDIR for a symbolic link as well as for a plain file.
    // Only the link goes on from here.
    if (::lstat(openable.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      throw FolderError(ENOTDIR, shown);
    }
    // The owner is taken from the descriptor that will be kept, so the folder judged and the
    // folder used are the same one.
    FileDescriptor target(posix::OpenRetrying(openable.c_str(), O_PATH | O_DIRECTORY));
    struct stat info;
    if (!target.valid()) throw FolderError(errno, shown);
    if (::fstat(target.get(), &info) != 0) throw FolderError(errno, shown);
    // For a caller with uid 1000, a link of uid 1001 is followed into a folder of 1001, but
    // refused where the folder belongs to 1002.
    if (link.st_uid != ::geteuid() && link.st_uid != 0 && link.st_uid != info.st_uid) {
      throw FileError(FileErrorKind::kUntrustedLink, ELOOP, shown);
    }
    // target closes its own descriptor at the end of this block, so the folder keeps a duplicate.
    // dup does not carry close-on-exec over, hence the fcntl.
    fd = ::dup(target.get());
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (fd < 0) throw FolderError(errno, shown);
  handle_ = fd;
}

// Gives null with *failure filled in, or the folder with *failure left as it was. A folder that is
// already there passes the same checks as one made here.
std::unique_ptr<Folder> Folder::OpenSubfolder(const Folder& parent, std::string_view name,
                                              bool make, WriteResult* failure) {
  const int dir = static_cast<int>(parent.handle());
  const std::string leaf(name);
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW;
  FileDescriptor fd(posix::OpenAtRetrying(dir, leaf.c_str(), kFlags));
  if (!fd.valid() && errno == ENOENT && make) {
    // EEXIST means that somebody made the name since the open above; the second open, which
    // follows no link either, and the checks below decide whether it will do.
    if (::mkdirat(dir, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
      *failure = posix::WriteFailure(errno);
      return nullptr;
    }
    fd = FileDescriptor(posix::OpenAtRetrying(dir, leaf.c_str(), kFlags));
  }
  if (!fd.valid()) {
    // Kept before fstatat below can overwrite errno. That second look is needed because a link and
    // a plain file both fail the open with ENOTDIR.
    const int code = errno;
    struct stat link;
    const bool is_link =
        ::fstatat(dir, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
    *failure = is_link ? WriteResult(FileErrorKind::kUntrustedLink, ELOOP)
               : code == ENOENT || code == ENOTDIR ? WriteResult(FileErrorKind::kPathNotFound, code)
                                                   : posix::WriteFailure(code);
    return nullptr;
  }
  // The tool's own folder is made by the one who may write Zanmo's files:
  // one of another user's, or one that others may write, may hold anything.
  struct stat info;
  struct stat parent_info;
  if (::fstat(fd.get(), &info) != 0 || ::fstat(dir, &parent_info) != 0) {
    *failure = posix::WriteFailure(errno);
    return nullptr;
  }
  // The parent's owner is accepted too: root working in a folder of uid 1000 may use a subfolder
  // made by 1000. Mode 0775 with a shared group is refused whoever owns it.
  if ((info.st_uid != ::geteuid() && info.st_uid != 0 && info.st_uid != parent_info.st_uid) ||
      WritersOf(info) != OtherWriters::kNobody) {
    *failure = {FileErrorKind::kUntrustedLink, EPERM};
    return nullptr;
  }
  // Release hands the descriptor over to the new Folder, whose destructor closes it. The "/" is
  // needed because PathOf joins without a separator.
  return std::unique_ptr<Folder>(new Folder(fd.Release(), parent.PathOf(name) + "/"));
}

Folder::~Folder() {
  // The folder owns these descriptors, kept for Sync, as well as its own handle.
  for (const std::intptr_t other : also_sync_) ::close(static_cast<int>(other));
  ::close(static_cast<int>(handle_));
}

// Plain joining: path_ has to end with its separator, or be empty, for the result to name a file
// in the folder.
Path Folder::PathOf(std::string_view name) const {
  Path file = path_;
  file.append(name);
  return file;
}

// A symbolic link under the name is not resolved here.
Path Folder::FinalPathOf(std::string_view name) const { return PathOf(name); }

// An identity left at its defaults means that the system gave no answer.
FolderIdentity Folder::Id() const {
  struct statx info {};
  // The empty name with AT_EMPTY_PATH asks about the open folder itself, so a rename of its path
  // changes nothing.
  if (::statx(static_cast<int>(handle_), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0) {
    return {};
  }
  FolderIdentity identity;
  // Major number in the upper half, minor in the lower: 8 and 1 give 0x800000001.
  identity.volume = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
  identity.file = info.stx_ino;
  // A folder made where another was removed may get its inode number; its
  // birth time tells them apart where the file system keeps one.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    // Nanoseconds in one number: 5 s and 7 ns give 5000000007. Without a birth time, born keeps
    // its default.
    identity.born = std::int64_t{info.stx_btime.tv_sec} * 1000000000 + info.stx_btime.tv_nsec;
  }
  return identity;
}

OtherWriters Folder::WrittenByOthers() const {
  struct stat info;
  // A folder that cannot be examined is reported as open to everyone, the most cautious answer.
  if (::fstat(static_cast<int>(handle_), &info) != 0) return OtherWriters::kEveryone;
  return WritersOf(info);
}

// The owner is compared with root alone, not with the caller, so a folder of the caller's own
// gives true as well. On false, *owner and *group are left untouched.
bool Folder::OwnedByAnotherUser(unsigned* owner, unsigned* group) const {
  struct stat info;
  if (::fstat(static_cast<int>(handle_), &info) != 0 || info.st_uid == 0) return false;
  *owner = info.st_uid;
  *group = info.st_gid;
  return true;
}

// A removed folder stays reachable through its open descriptor, but its link count drops to 0. A
// failed fstat does not count as gone.
bool Folder::Gone() const {
  struct stat info;
  return ::fstat(static_cast<int>(handle_), &info) == 0 && info.st_nlink == 0;
}

// Links are followed here, unlike in RegularFileFacts: a link to a file counts, a dangling one
// does not, and whatever is no directory passes for a file.
bool Folder::HoldsFile(std::string_view name) const {
  struct stat info;
  return ::fstatat(static_cast<int>(handle_), std::string(name).c_str(), &info, 0) == 0 &&
         !S_ISDIR(info.st_mode);
}

namespace posix {

namespace {

// Bounds the walk in Reach, so that links leading round in a ring end in a refusal.
constexpr int kMostLinks = 40;

// Whether a link owned by owner may be followed in a folder of folder_owner.
bool TrustedLinkOwner(uid_t owner, uid_t folder_owner) {
  return owner == ::geteuid() || owner == folder_owner || owner == 0;
}

}  // namespace

// Finds the folder and name to use for a data file. refused tests true while nothing was refused,
// so callers stop on !refused. Without a link, place borrows the folder's descriptor; after one,
// it uses the descriptor in own, so the result must outlive each use of place.
Reached Reach(const Folder& folder, std::string_view name) {
  Reached reached;
  const int dir = static_cast<int>(folder.handle());
  reached.place = {dir, std::string(name)};
  struct stat link;
  // A missing name counts as reached too: whoever uses the place meets ENOENT there and decides
  // what it means.
  if (::fstatat(dir, reached.place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(link.st_mode)) {
    return reached;
  }
  struct stat folder_info;
  if (::fstat(dir, &folder_info) != 0) {
    reached.refused = WriteFailure(errno);
    return reached;
  }
  const WriteResult untrusted{FileErrorKind::kUntrustedLink, ELOOP};
  // Where others may write the folder, no link in it is followed, not even one of the caller's.
  if (WritersOf(folder_info) != OtherWriters::kNobody ||
      !TrustedLinkOwner(link.st_uid, folder_info.st_uid)) {
    reached.refused = untrusted;
    return reached;
  }
  // Followed by hand, one link at a time, so that each is judged and no
  // link of the kernel's (/proc/self/fd/0) is ever followed.
  int current = dir;
  std::string leaf = reached.place.name;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(current, leaf.c_str(), target, sizeof target);
    // readlinkat cuts a long target short without an error, so a full buffer is taken as cut off.
    // It writes no ending zero either, hence the length given to text.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
      reached.refused = untrusted;
      return reached;
    }
    const std::string text(target, static_cast<std::size_t>(n));
    // "../store/b.ini" splits into "../store" and "b.ini", "/b.ini" into "/" and "b.ini", and
    // "b.ini" into "." and itself.
    const std::size_t slash = text.rfind('/');
    const std::string folder_part =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
    leaf = slash == std::string::npos ? text : text.substr(slash + 1);
    // Opened relative to the folder that holds the link, as a relative target is meant.
    FileDescriptor next(OpenAtRetrying(current, folder_part.c_str(), O_PATH | O_DIRECTORY));
    if (!next.valid()) {
      reached.refused = {FileErrorKind::kNotRegularFile, errno};
      return reached;
    }
    if (OnKernelFileSystem(next.get())) {
      reached.refused = untrusted;
      return reached;
    }
    // The previous hop's folder is let go only now, after the next one was opened relative to it;
    // current must move on with it.
    reached.own = std::move(next);
    current = reached.own.get();
    struct stat info;
    // leaf is empty where the target ends with "/", which names a folder and no file.
    if (leaf.empty() || ::fstatat(current, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A link is never followed to make a file.
      reached.refused = {FileErrorKind::kNotRegularFile, ENOENT};
      return reached;
    }
    if (!S_ISLNK(info.st_mode)) {
      reached.place = {current, leaf};
      reached.followed = true;
      return reached;
    }
    // Each further link is measured against the owner of the folder the walk began in, not of the
    // folder it has come to.
    if (!TrustedLinkOwner(info.st_uid, folder_info.st_uid)) {
      reached.refused = untrusted;
      return reached;
    }
  }
  reached.refused = untrusted;
  return reached;
}

}  // namespace posix

std::string Folder::ReadFile(std::string_view name) const {
  const Path shown = PathOf(name);
  const Reached reached = posix::Reach(*this, name);
  if (!reached.refused) {
    throw FileError(reached.refused.cause(), reached.refused.system_code(), shown);
  }
  struct stat info;
  const FileDescriptor fd(posix::OpenForReading(reached.place, Readable::kRegularFile, &info,
                                                [this] { RunStep(Step::kBeforeOpen); }));
  if (!fd.valid()) {
    // A link put under the name since it was reached is not followed.
    if (errno == ELOOP) throw FileError(FileErrorKind::kUntrustedLink, ELOOP, shown);
    throw posix::ErrorFromErrno(errno, shown);
  }
  posix::FileContent content = posix::ReadWholeFile(fd.get(), info);
  if (content.error != 0) throw posix::ErrorFromErrno(content.error, shown);
  // A member is not moved out by a plain return, so without std::move the whole content would be
  // copied.
  return std::move(content.bytes);
}

// Gives one value per key, in the order of keys. A missing file reads as one without any of them;
// any other failure to read is thrown on.
std::vector<std::string> Folder::GetProfileValues(std::string_view name, const std::string& section,
                                                  const std::vector<std::string>& keys,
                                                  const std::string& default_value) const {
  std::optional<std::string> bytes;
  try {
    bytes = ReadFile(name);
  } catch (const FileError& error) {
    if (error.kind != FileErrorKind::kFileNotFound) throw;
  }
  // The system hands back the default without its trailing spaces.
  const std::string fallback = default_value.substr(0, default_value.find_last_not_of(' ') + 1);
  // One empty entry per key, so that without a file the loop below still yields the fallback for
  // each. A default of spaces alone becomes empty, as npos + 1 wraps to 0.
  std::vector<std::optional<std::string>> read(keys.size());
  if (bytes) read = ini::ReadValues(*bytes, section, keys);
  std::vector<std::string> values;
  values.reserve(keys.size());
  // Each value is cut at its first zero byte or at the limit, whichever comes first. Its own size
  // is in the minimum because find gives npos where there is no zero, and resize must not lengthen
  // it.
  for (std::optional<std::string>& value : read) {
    if (!value) value = fallback;
    // The system hands values back as zero-terminated texts in its buffer.
    value->resize(std::min({value->find('\0'), kProfileValueLimit, value->size()}));
    values.push_back(std::move(*value));
  }
  return values;
}

// Looks without changing anything. An empty result means yes, and a missing file gives it too,
// since there is nothing in the way.
WriteResult Folder::CheckReplaceable(std::string_view name) const {
  const Reached reached = posix::Reach(*this, name);
  if (!reached.refused) return reached.refused;
  struct stat info;
  if (::fstatat(reached.place.dir, reached.place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return posix::WriteFailure(errno);
  }
  if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
  if (!posix::MayWrite(reached.place, info)) return posix::WriteFailure(EACCES);
  return {};
}

WriteResult Folder::ReplaceWithBytes(std::string_view name, std::string_view bytes) {
  const Reached reached = posix::Reach(*this, name);
  if (!reached.refused) return reached.refused;
  const WriteResult written = posix::ReplaceFile(reached.place, bytes, std::nullopt);
  // The file replaced lies in another folder, whose descriptor closes with reached; the duplicate
  // stays behind so that Sync can flush that folder as well.
  if (written && reached.followed) AlsoSync(::dup(reached.place.dir));
  return written;
}

WriteResult Folder::ListNames(std::size_t limit, std::vector<std::string>* names,
                              bool* complete) const {
  names->clear();
  *complete = true;
  // This descriptor has a reading position of its own, so each listing starts at the first entry.
  const int fd = posix::OpenAtRetrying(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return posix::WriteFailure(errno);
  // From here closedir closes fd as well; only when fdopendir fails does it have to be closed by
  // hand.
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    const int code = errno;
    ::close(fd);
    return posix::WriteFailure(code);
  }
  // readdir returns null both at the end and on an error, and only errno, cleared beforehand,
  // tells them apart.
  errno = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this thread alone reads entries
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    // Tested before storing: with limit 2, two names are a complete list, and a third one ends it
    // with *complete false.
    if (names->size() == limit) {
      *complete = false;
      break;
    }
    names->emplace_back(entry_name);
  }
  // Read before closedir can change it, and passed over where the loop stopped at the limit.
  const int code = *complete ? errno : 0;
  ::closedir(entries);
  if (code != 0) return posix::WriteFailure(code);
  return {};
}

// A symbolic link gives nothing, even one that leads to a regular file.
std::optional<FileFacts> Folder::RegularFileFacts(std::string_view name) const {
  struct stat info;
  if (::fstatat(static_cast<int>(handle_), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileFacts{static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

// The source is read whole before anything is written in to. A missing source is a failure here,
// and the new name is not passed through Reach, so no link in to is followed for it.
WriteResult Folder::CopyInto(std::string_view name, Folder& to, std::string_view as) {
  const Reached reached = posix::Reach(*this, name);
  if (!reached.refused) return reached.refused;
  const int to_dir = static_cast<int>(to.handle());
  const std::string new_name(as);
  struct stat info;
  if (::fstatat(reached.place.dir, reached.place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return posix::WriteFailure(errno);
  }
  if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
  struct stat opened;
  // The name may have come to mean another file since the look above; opened describes the one
  // that is really read.
  const FileDescriptor fd(posix::OpenForReading(reached.place, Readable::kRegularFile, &opened));
  if (!fd.valid()) return posix::WriteFailure(errno);
  const posix::FileContent content = posix::ReadWholeFile(fd.get(), opened);
  if (content.error != 0) return posix::WriteFailure(content.error);
  std::optional<posix::Attributes> attributes = posix::ReadAttributes(fd.get());
  if (!attributes) {
    // Without the full attributes, owner, group and permission bits still go along; the mask drops
    // the file type, so 0100644 becomes 0644.
    attributes = posix::Attributes{opened.st_uid, opened.st_gid, opened.st_mode & 07777, {}};
  }
  // Not following links makes even a dangling one count as a name already taken.
  if (::fstatat(to_dir, new_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return {FileErrorKind::kAlreadyExists, EEXIST};
  }
  return posix::ReplaceFile({to_dir, new_name}, content.bytes, attributes, true);
}

// Takes away the name itself: of a link, the link goes and its target stays. A missing name counts
// as done, so a repeated call succeeds.
WriteResult Folder::Remove(std::string_view name) {
  if (::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), 0) == 0 || errno == ENOENT) {
    return {};
  }
  if (errno == EISDIR) return {FileErrorKind::kNotRegularFile, EISDIR};
  return posix::WriteFailure(errno);
}

// Flushes the folders' entries, so that names made, replaced or removed in them last through a
// crash. Failures are not reported.
void Folder::Sync() {
  const auto flush = [](int dir) {
    const FileDescriptor fd(posix::OpenAtRetrying(dir, ".", O_RDONLY | O_DIRECTORY));
    if (fd.valid()) ::fsync(fd.get());
  };
  flush(static_cast<int>(handle_));
  for (const std::intptr_t other : also_sync_) flush(static_cast<int>(other));
}

}  // namespace qz::platform
