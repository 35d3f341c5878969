// The seam between the tool and the operating system. Everything above it is
// plain C++ that works on byte strings; the build chooses one platform's
// files that implement this header, one file per concern. On Windows:
// platform_win32.cpp with paths_win32.cpp, files_win32.cpp, folder_win32.cpp,
// replace_win32.cpp, create_win32.cpp, profile_win32.cpp, lock_win32.cpp and
// console_win32.cpp (their shared helpers in files_win32.h). On POSIX:
// platform_posix.cpp with posix_files.cpp, posix_folder.cpp,
// posix_replace.cpp, posix_create.cpp, posix_profile_edit.cpp,
// posix_rights.cpp and posix_lock.cpp (their shared helpers in
// posix_files.h). Windows reads and writes profile files with its own
// functions; POSIX, which has none, with our own engine (ini_engine.h).
// System error codes become one vocabulary here, so the callers behave alike
// on every platform.
//
// A command opens Zanmo's folder once (Folder) and reaches every file in it
// through that: a name is looked up once, and what is checked is what is
// used.
//
// The unit of durability is one command's commit (ProfileEdit::Publish): a
// command reads a file once, makes all of its writes on those bytes, writes
// the result and the backup of the bytes read beside their names, flushed,
// and only while the file is still the one read puts them in place, the
// backup first, each in one step; so whatever ends the process leaves the
// file as before the command or as after all of its writes, and the backup
// a whole earlier state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_error.h"

namespace qz::platform {

// How a write ended: done, or why not (common/file_error.h).
using WriteResult = qz::WriteResult;

// A file path: on POSIX the file name's own bytes (UTF-8 as a rule), on
// Windows UTF-8, which holds every name the system's UTF-16 can (a name that
// code page 932 lacks stays itself, never a look-alike of another file).
// Only the platform's _win32 files and src/text turn it into UTF-16, for
// the wide functions; texts for the user come from encoding::PathToText.
// On UTF-8 bytes a separator is never part of another character, so a path
// is cut at its last separator byte. Paths are never trimmed or normalised
// here; on Windows a long one is handed to the system in its \\?\ form, and
// Paths never hold that form themselves.
using Path = std::string;

// The bytes that end a folder name in a Path: "/" on POSIX; "\" and the
// drive colon on Windows.
extern const std::string_view kPathSeparators;

// The full path of the running executable, as the system reports it; empty
// when the system cannot tell.
Path ExecutablePath();

// True when path names an existing file: anything but a folder. Opens nothing.
bool FileExists(const Path& path);

// True when path names an existing folder (an empty path: the current
// one), through links. Opens nothing.
bool FolderExists(const Path& path);

// True when a and b name one and the same file or folder, by whatever
// names and links, as the file system decides (another letter case on a
// folder that ignores case, a short name, a second drive letter): asked of
// the file system's identity of each (device and inode; volume serial
// number and file ID on Windows), never of the spelling. Where a FUSE driver
// numbers a file anew for each name it is looked up by (exfat-fuse,
// fusefat), two regular files of that file system with the same size,
// modification time and bytes count as one, and so do two folders whose
// full paths differ only in ASCII letter case. False when they differ or
// either cannot be looked at. Opens nothing that could block.
bool SameFile(const Path& a, const Path& b);

// The largest value a profile read returns, in bytes (a 2048-byte buffer
// with its terminating zero).
inline constexpr std::size_t kProfileValueLimit = 2047;

// Whether path is longer than the profile functions take: on Windows 260
// characters or more even with the short names of its folders (where the
// volume has them); such a file is neither read nor written. Never on POSIX.
bool PathTooLong(const Path& path);

// After a backup of from onto to failed (ProfileEdit::Publish): the file to
// name in the message, from when another program holds it open so that it
// could not be read (a sharing violation on Windows), else to.
Path FileThatStoppedCopy(const Path& from, const Path& to);

// Puts bytes in the place of the file at path (a file outside Zanmo's
// folder, such as the window's settings) as one flushed replacement, so a
// crash leaves it either as it was or whole. Returns why not; the file is
// then unchanged. An existing file is refused as Folder refuses a data file
// it may not write; a symbolic link is followed and kept. It keeps its owner,
// group, permission bits and extended attributes (those of a new file where
// it was missing).
WriteResult ReplaceWithBytes(const std::string& bytes, const Path& path);

// Who, besides root and its owner, may write a folder: kEveryone where all
// may (sticky or not), kGroup where a group other than root's and the
// owner's own may.
enum class OtherWriters { kNobody, kGroup, kEveryone };

// Named steps of a Folder's work where a test may change the folder, so that
// each race with another program is a step of its own (Folder::SetStepHook).
enum class Step {
  kBeforeRead,            // ProfileEdit opened its file and asked its size, before reading it
  kAfterRead,             // ProfileEdit read its file, before any edit
  kBeforePublish,         // ProfileEdit::Publish made its new files, before its file is checked
  kBeforeBackupReplaced,  // Publish checked its file; the old backup is about to be replaced
  kAfterBackupReplaced,   // Publish put the backup in place, before the edit takes its name
  kAfterPublish,          // ProfileEdit::Publish renamed the new file into place
  kBeforeOpen,            // a file's type was looked at by name, before it is opened
  kBeforeLock,            // FolderLock opened the file it locks, before locking it
};

// What tells one folder from another, whatever path reaches it: on POSIX its
// device, inode and, where the file system keeps one, its birth time; on
// Windows its volume serial number and file ID. Two folders that exist at
// once never share one.
struct FolderIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t born = 0;  // POSIX: birth time in nanoseconds, 0 where unknown

  bool operator==(const FolderIdentity&) const = default;
};

// What a regular file is, as the system tells it without opening it.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // the last write, in seconds since 1970-01-01 UTC
};

// The local date and time of a moment in seconds since 1970-01-01 UTC, as
// the system's time zone has it.
std::tm LocalTime(std::int64_t seconds);

// Zanmo's folder, opened once: everything a command reads, writes, backs
// up, renames, removes and locks in it is reached through this one open
// folder by the file's own name (a leaf name, never a path), so that what
// was checked is what is used, whatever another program does to the path
// meanwhile.
//
// On POSIX the folder is one descriptor (O_DIRECTORY). Its last component is
// not followed when it is a symbolic link, unless the link belongs to the
// caller, to root, or to the owner of the folder it leads to. Its owner and
// who may write it are asked of the descriptor. A data file is reached by
// openat, fstatat, renameat and unlinkat on it; a data file that is a
// symbolic link is followed only where nobody but the caller and the
// folder's owner can have made it (the folder written by no one else, the
// link owned by the caller or by the folder's owner), never to create a
// file (a dangling link is refused), and never into the process's own files
// (a target reached through /proc, /dev/fd or the like, or any file on a
// kernel file system, is refused). Anything else is kUntrustedLink.
//
// On Windows the folder is one handle opened without FILE_SHARE_DELETE, so
// that it cannot be renamed or replaced while held; every file is reached by
// the folder's final path as the system reports it for that handle.
class Folder {
 public:
  // Opens the folder at path (empty: the current folder). Raises FileError
  // about path when it is missing (kFolderNotFound), cannot be opened or is
  // no folder (kPathNotFound), or
  // is a link that is not followed (kUntrustedLink).
  explicit Folder(const Path& path);
  // Opens the folder under name inside parent, a folder of the tool's own,
  // through parent's handle; where it is missing and make is set, makes it
  // first, for its maker alone (mode 0700 on POSIX). Its path() is parent's
  // PathOf(name) and a separator. It is never reached through a link: a
  // link under name, a folder that belongs to another user than the caller,
  // root and parent's owner, or one that others may write (see
  // WrittenByOthers) give kUntrustedLink; a missing one (without make)
  // kPathNotFound. Raises nothing (a command short of descriptors still
  // says why): null, with *failure set to why, where it cannot be opened.
  static std::unique_ptr<Folder> OpenSubfolder(const Folder& parent, std::string_view name,
                                               bool make, WriteResult* failure);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The folder as it was given, for messages: ends with a separator unless
  // empty.
  const Path& path() const { return path_; }

  // path() followed by name: the file as the user knows it, for messages.
  Path PathOf(std::string_view name) const;

  // The folder's final path, as the system reports it for the open folder,
  // followed by name: what the Windows files reach a file by (the profile
  // functions take only paths). path() followed by name on POSIX.
  Path FinalPathOf(std::string_view name) const;

  // The identity of the open folder; a default FolderIdentity where the
  // system cannot tell.
  FolderIdentity Id() const;

  // Who besides root and the owner may write the folder, asked of the open
  // folder (whoever the caller is). Always kNobody on Windows.
  OtherWriters WrittenByOthers() const;

  // Whether the folder belongs to another user than root, as asked of the
  // open folder, and which (POSIX).
  bool OwnedByAnotherUser(unsigned* owner, unsigned* group) const;

  // True when something other than a folder lies under name: a file, or a
  // link to one. Opens nothing.
  bool HoldsFile(std::string_view name) const;

  // True when the open folder was removed meanwhile, so that no name leads
  // to it any more (POSIX: it has no links left). Never on Windows, where
  // the held folder cannot be removed.
  bool Gone() const;

  // The whole file under name, read as InputFile reads a regular file, at
  // most kWholeFileLimit bytes (a larger one is kFileTooLarge, refused from
  // its size before anything is read). Raises FileError about PathOf(name).
  std::string ReadFile(std::string_view name) const;

  // The values under keys in section of the profile file under name, from
  // one reading of it; default_value, without its trailing spaces, where the
  // file, the section or the key is missing; each cut to kProfileValueLimit
  // bytes. A file that exists but cannot be read raises its FileError,
  // never a silent default.
  std::vector<std::string> GetProfileValues(std::string_view name, const std::string& section,
                                            const std::vector<std::string>& keys,
                                            const std::string& default_value) const;

  // Whether a command may change the file under name, known before it
  // writes anything: done when nothing is there yet, or when it is a regular
  // file that the caller may write and that has a write permission bit (the
  // read-only attribute unset on Windows), whoever the caller is. A folder,
  // a device, a pipe, a socket, or a link to one gives kNotRegularFile; a
  // file that may not be written kAccessDenied; a link that is not followed
  // kUntrustedLink. Opens nothing that could block. Writes nothing.
  WriteResult CheckReplaceable(std::string_view name) const;

  // Puts bytes in the place of the file under name as one flushed
  // replacement, keeping what the file is (its owner, group, permission bits
  // and extended attributes; a new file's where it was missing), or written
  // in place where only that keeps it (further hard links, attributes that
  // cannot be given, a folder that takes no new file). Returns why not; the
  // file is then unchanged, and one that may not be replaced
  // (CheckReplaceable) is refused.
  WriteResult ReplaceWithBytes(std::string_view name, std::string_view bytes);

  // The names in the folder ("." and ".." left out), in no order, read in
  // bounded steps into *names: *complete is true with all of them, or false
  // as soon as there are more than limit, so that a folder of millions of
  // entries is never read whole. Returns why not where the folder cannot be
  // read; raises nothing.
  WriteResult ListNames(std::size_t limit, std::vector<std::string>* names, bool* complete) const;

  // The size and last write of the regular file under name; nothing when
  // name is missing or is anything else (a folder, a device, a pipe, a
  // symbolic link, which is never followed here). Opens nothing.
  std::optional<FileFacts> RegularFileFacts(std::string_view name) const;

  // Copies the regular file under name (a link to one followed as data
  // files are) into the folder to as a new file as: its bytes, owner and
  // group (where the caller may give them), permission bits and extended
  // attributes, written beside as, flushed and then named, so that it is
  // there whole or not at all. Nothing replaces an existing as
  // (kAlreadyExists). Returns why not; nothing is then left under as.
  WriteResult CopyInto(std::string_view name, Folder& to, std::string_view as);

  // Removes the file under name (a link itself, never what it leads to; never
  // a folder). Done when nothing is there. Returns why not.
  WriteResult Remove(std::string_view name);

  // Makes the latest writes in the folder survive a power cut, the names as
  // well as the contents (POSIX: the folder, and the folder a followed link
  // leads to, are flushed). Commands call it once, before they report that
  // they are done; on Windows every write is already flushed with its name.
  void Sync();

  // For tests: hook runs at each Step of this folder's work, where a test
  // may change the folder's files.
  void SetStepHook(std::function<void(Step)> hook) { hook_ = std::move(hook); }
  void RunStep(Step step) const {
    if (hook_) hook_(step);
  }

  // The system's handle of the open folder (a descriptor on POSIX).
  std::intptr_t handle() const { return handle_; }

  // Notes that a write went to the folder another folder's link led to, so
  // that Sync flushes that folder as well (POSIX: a descriptor it now owns).
  void AlsoSync(std::intptr_t folder_handle) { also_sync_.push_back(folder_handle); }

 private:
  // A folder opened already: its handle and its path as given.
  Folder(std::intptr_t handle, Path path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_;  // NOLINT(modernize-use-default-member-init): each platform's own
  Path path_;
  Path final_path_;  // Windows: the folder's path as the system reports it for the handle
  std::function<void(Step)> hook_;
  std::vector<std::intptr_t> also_sync_;
};

// One command's edits of a profile file in a Folder, and their commit: the
// file is read once, the edits are made on those bytes, and Publish puts the
// result in the file's place, with, where asked, a backup of the very bytes
// read in the backup's place, each as one durable replacement, and only
// while the file is still the one read. Until then nothing is written; an
// edit that is never published leaves nothing behind.
//
// On POSIX the file is read through a descriptor the edit keeps, into
// memory, and edited there by our profile engine. Publish writes the backup
// and the edited file beside their names (as Folder::ReplaceWithBytes
// writes, each under a side name of its own), flushes both, checks the file
// through the kept descriptor (the same file under the name, size,
// modification time and bytes), and only then renames them into place, the
// backup first. On Windows the file is copied by the system (CopyFileW) to
// the backup's side file, which is then read: that is the reading, and the
// backup gets what the system's copy gives it; the edit is made by the
// system's profile functions on a second side file made from those bytes,
// and both are put in place in the same order once the file is checked
// (ReplaceFileW keeps the file's attributes and security).
class ProfileEdit {
 public:
  // Reads the file under name in folder (a missing file reads as empty).
  // Nothing is written. folder must outlive the edit. A read that gives
  // another number of bytes than the file had as it was opened is of a
  // file being written: the edit is not ok, and Publish says kKeptChanging.
  ProfileEdit(Folder& folder, std::string_view name);
  ~ProfileEdit();
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;

  // False when the file could not be read or its copy made; Put and Publish
  // then fail.
  bool ok() const;

  // The bytes the edit is based on, as read; valid until the next Put.
  std::string_view original() const;

  // Stores value under key in section of the copy: the key, the section or
  // the file is added where missing; each is cut at its first 0x00 byte.
  // Why not when it could not.
  WriteResult Put(const std::string& section, const std::string& key, const std::string& value);

  // Whether the edited file is small enough to be read back whole (at most
  // kWholeFileLimit bytes). Publish refuses one that is not (kFileTooLarge).
  bool Fits() const;

  // Puts the edited file in the file's place, once, and where backup names
  // a file of the folder, first the bytes read in its place (a file of its
  // own, with the file's owner, group, permission bits and extended
  // attributes on POSIX, and where backup is the file under another name, a
  // new file under that name; refused where it is the file's only name). A
  // missing file has no backup: kFileNotFound. The order: both new files
  // written beside their names and flushed; the file checked; the old
  // backup replaced (Step::kBeforeBackupReplaced); the edit put in place.
  //
  // kKeptChanging, with nothing put in place, when the file is no longer
  // the one that was read (another identity, size, modification time or
  // bytes). kKeptChanging too when the old file was written after the check,
  // until it is looked at once the new one has taken its place: where the
  // name still holds the new file as it was made, the old file, with that
  // write, goes back under the name and the old backup under its own (where
  // the system can exchange two names in one step), and the caller reads the
  // file and makes its edit again; otherwise the name is left alone, and the
  // edit stays published (Published). Another cause when a file could not
  // be written (BackupFailed says whether it was the backup); both files are
  // then as they were. The new names are durable once Folder::Sync has run.
  //
  // keep_old_backup, where given, runs once the file is checked, just before
  // the old backup is replaced, so that what the backup holds can be kept
  // elsewhere first; where it returns a failure, nothing is put in place and
  // Publish returns that failure. BackupReplaced then tells whether the old
  // backup went.
  WriteResult Publish(std::string_view backup = {},
                      const std::function<WriteResult()>& keep_old_backup = {});

  // Whether the last Publish failed on the backup.
  bool BackupFailed() const;

  // Whether the last Publish replaced the old backup and did not give it its
  // name back (a commit taken back, or one that failed after the backup took
  // its name, gives it back where the system can).
  bool BackupReplaced() const;

  // Whether the edited file took the name and stays there, even where
  // Publish then said kKeptChanging because it could not be sure that no
  // write of another program was lost with the old file.
  bool Published() const;

 private:
  // Publish's work, once (Windows).
  WriteResult Commit(std::string_view backup, const std::function<WriteResult()>& keep_old_backup);

  struct State;
  std::unique_ptr<State> state_;
};

// Why a file could not be opened, read or written, and which file it is
// (common/file_error.h): InputFile and ScratchFile raise it.
using FileErrorKind = qz::FileErrorKind;
using FileError = qz::FileError;

// The most a whole-file read takes in: 256 MiB, as much as the longest line
// a Qurno file may have. No Zanmo data file comes near it; a larger one (a
// disk image, a file that keeps growing) is refused rather than read.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{256} << 20;

// What a file opened for reading may be. Zanmo's data files and the
// window's settings are regular files (a link to one is followed); a Qurno
// file given on the command line may also be a pipe.
enum class Readable { kRegularFile, kFileOrPipe };

// A file opened for reading only, the one way every file is read: the open
// never waits (not for a pipe's writer, not for a device), what the file is
// is asked of the open file itself, and every read goes through it. Other
// programs may read it meanwhile but not write it (where the system can say
// so). Closed by Close or on destruction.
class InputFile {
 public:
  // Opens an existing file. Raises FileError; a folder is kIsFolder; a
  // device, a socket, and a pipe unless accept allows one, are
  // kAccessDenied, on POSIX with
  // nothing but the open done (a device that stat() already shows is not
  // even opened); on Windows anything the system does not call a disk file
  // (GetFileType) is refused alike. A pipe is read until its writer closes
  // it; the first Read waits for a writer. Every FileError of the file names
  // path as its file.
  explicit InputFile(const Path& path, Readable accept = Readable::kRegularFile);

  // The process's standard input, as it is (a file, a pipe, a terminal),
  // read from where it stands and never rewound. A folder there is
  // kIsFolder. Every FileError of it names name as its file.
  static std::unique_ptr<InputFile> StandardInput(const Path& name);

  // The rest of the file, at most kWholeFileLimit bytes; a longer one
  // raises FileError (kOther, the system's "file too large" number).
  std::string ReadAll();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to size bytes; 0 means the end of the data. Raises FileError.
  std::size_t Read(char* buffer, std::size_t size);

  // Goes back to the first byte, so that the next Read starts there again.
  // False, with nothing changed, when the file cannot go back (a pipe);
  // that is so from the first call on, so a file that went back once goes
  // back again. Raises FileError.
  bool Rewind();

  // Closes the file. Raises FileError when the system reports a failure.
  void Close();

 private:
  InputFile(std::intptr_t handle, Path path)
      : handle_(handle), open_(true), path_(std::move(path)) {}

  std::intptr_t handle_;
  bool open_ = false;
  bool await_writer_ = false;  // POSIX: a pipe, before its first read
  bool rewinds_ = true;        // false for standard input
  Path path_;
};

// An unnamed temporary file, gone when it is destroyed (or its process is
// killed), for data that has to be read twice but comes only once.
class ScratchFile {
 public:
  // Raises FileError when no temporary file can be made. Every FileError it
  // raises names the folder of temporary files as its file.
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Adds bytes at the end. Raises FileError (kDiskFull when it is full).
  void Append(const char* bytes, std::size_t size);

  // Reads what was appended, from the first byte on; 0 at its end. Once it
  // is read, nothing more may be appended. Raises FileError.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  std::intptr_t handle_;
  bool reading_ = false;
  Path folder_;
};

// How long FolderLock waits for another process's lock.
inline constexpr std::chrono::milliseconds kFolderLockWait{30000};

// The one-command-at-a-time lock of the files a command changes in a Zanmo
// folder (first and second, OwnMaterial.ini and OwnMaterial.org), among all
// processes of the tool, which only a user who may write Zanmo's files can
// hold: a user who may only read them cannot make a command wait, whatever
// locks of any kind that user takes on them or on the folder. Two commands
// whose files are one file by any name (a folder link, a symbolic or hard
// link to a file) wait for each other. All of a command's locks are taken
// together or not at all, so two commands never hold one each.
//
// On POSIX each file's lock is an open file description's write lock
// (F_OFD_SETLK, F_WRLCK) on the file, opened for writing through the Folder
// (first must be writable; a second that cannot be opened so is left to the
// command's refusal), a regular file checked before and after the open as
// every data file is; all are tried without waiting in one round, and
// where one is held the others are let go and the round is tried again. Once locked, the name must
// still be the locked file; where another command renamed a new file into its place meanwhile, the
// lock is taken again on that one. A reader's read lock on the file, which
// no command takes, is passed by: the command makes a lock file beside the
// name, in the folder a followed link leads to ("." + name + ".lock", never
// through a link), readable and writable only by the classes that may write
// the guarded file (its group where it can be given), and from then on every
// command write-locks the lock file, where one exists, before the file, and
// one that locked the file looks for a lock file afterwards and takes it
// too. Lock files stay. Where the file has further hard links, or no lock
// file can be made beside it, a read lock is waited for as any other.
//
// On Windows each is a named mutex: one named by the folder's identity
// (FolderIdentity, so that every spelling of its path shares it) and one by
// each existing file's identity (volume serial number and file ID, by
// whatever link it is reached), all taken at once; once they are held, the
// names must still be those files, or they are taken again. The caller must
// also be able to open OwnMaterial.ini for writing.
//
// The wait is taken in steps of a few milliseconds: a stop requested
// through stop ends it (stopped()) within one, and a lock taken once the
// stop was requested is let go at once, never used. waiting, when given,
// is told once, when the lock is first found held by another.
//
// Held until it is destroyed, or its process ends, however it ends. Where
// the file system has no locks it counts as held without one.
class FolderLock {
 public:
  // Waits up to wait for the lock; folder must outlive it.
  FolderLock(Folder& folder, std::string_view first, std::string_view second,
             std::chrono::milliseconds wait = kFolderLockWait, const std::stop_token& stop = {},
             const std::function<void()>& waiting = {});
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when another holder kept the lock for the whole wait (busy()),
  // when the stop was requested (stopped()), or when it could not be taken
  // (failure() says why).
  bool held() const { return held_; }
  bool busy() const { return busy_; }
  bool stopped() const { return stopped_; }
  const WriteResult& failure() const { return failure_; }

 private:
  std::vector<std::intptr_t> handles_;  // the descriptors or mutexes held
  bool held_ = false;
  bool busy_ = false;
  bool stopped_ = false;
  WriteResult failure_;
};

// While one exists, the file work of the thread that made it runs with the
// rights of the owner of folder (asked of the open folder), where the
// process is privileged (root) and folder belongs to another user: the
// files it reaches and makes are those that user could reach and make. On
// POSIX the thread's file system user and group and its supplementary
// groups become the owner's (setfsuid, setfsgid; the owner's groups as the
// system lists them, or, for a user it does not know, the folder's group
// alone), which also drops the privileges that pass over file permissions;
// they are restored when it is destroyed. Threads started meanwhile begin
// with them too. Elsewhere, and on Windows, it changes nothing. Made and
// destroyed on one thread.
class FolderOwnersRights {
 public:
  explicit FolderOwnersRights(const Folder& folder);
  ~FolderOwnersRights();
  FolderOwnersRights(const FolderOwnersRights&) = delete;
  FolderOwnersRights& operator=(const FolderOwnersRights&) = delete;

  // False when the owner's rights were needed but could not be taken; the
  // caller must then not touch the folder's files.
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
  bool changed_ = false;
  unsigned previous_user_ = 0;
  unsigned previous_group_ = 0;
  std::vector<std::uint32_t> previous_groups_;  // POSIX: the thread's groups
};

// Whether the caller is privileged (root on POSIX; never on Windows), who
// must not work in a folder that others may write.
bool CallerIsPrivileged();

// While one exists, the interruptions a user sends a command are held: on
// POSIX SIGINT, SIGTERM and SIGHUP (sent to any thread of the process), on
// Windows Ctrl+C and Ctrl+Break in the console. On POSIX SIGXFSZ is ignored
// meanwhile, so that a write past the file size limit fails (EFBIG) rather
// than ending the process. When the last one is
// destroyed, those that arrived meanwhile take effect: on POSIX each is
// raised again under the action the process had for it (by default it ends
// the process); on Windows the process ends as an unhandled Ctrl+C ends it
// (status 0xC000013A). SIGKILL and power cuts cannot be held. Made and
// destroyed on one thread.
class HeldInterruptions {
 public:
  HeldInterruptions();
  ~HeldInterruptions();
  HeldInterruptions(const HeldInterruptions&) = delete;
  HeldInterruptions& operator=(const HeldInterruptions&) = delete;
};

// A new file that takes a name whole: the caller's own file (a file written
// for the user, such as an exported Qurno file), never one of Zanmo's.

// What PlaceNewFile does where the name is taken already.
enum class TakenName {
  kRefuse,   // nothing is changed, and kAlreadyExists comes back
  kReplace,  // the name itself is given the new file
};

// For tests: what PlaceNewFile does on its way.
struct PlaceNewFileHooks {
  // Runs once the bytes are on disk, just before the file is given its
  // name (a test puts a file under the name there).
  std::function<void()> before_naming;
  // POSIX: writes a named side file and renames it, the way taken where the
  // file system has no unnamed files (O_TMPFILE). Windows always does.
  bool side_file = false;
};

// Makes path the name of a new regular file holding bytes, with the rights
// of the calling thread and the permission bits of a new file. The file
// appears only whole: it is written beside its name (on POSIX as an unnamed
// file where the system can), flushed to disk, and then named in one step,
// after which the folder is flushed too. So a crash or a kill leaves either
// nothing new under path or all of bytes.
//
// With kRefuse it is named only where nothing had the name at that very
// step, not even a symbolic link that leads nowhere: whatever appeared there
// meanwhile stays as it is, and kAlreadyExists comes back (there is no
// check before the write). On POSIX that step is a link of the unnamed
// file, else a rename that never replaces (RENAME_NOREPLACE), else a hard
// link, else (exFAT, FAT: none of them) a claim of the name by an empty
// file made only where nothing has it (O_EXCL), which the whole file then
// replaces; a kill between the two leaves that empty file. With kReplace
// whatever has the name is replaced in that one step; a symbolic link is
// replaced itself, never followed, and what is no regular file (a folder, a
// device, a pipe, a socket) is refused before anything is written
// (kNotRegularFile). Other failures as WriteResult says; nothing is then
// left beside path. The side files that killed runs left in path's folder
// (named with the id of a process that no longer runs) are removed first.
WriteResult PlaceNewFile(const Path& path, std::string_view bytes, TakenName taken,
                         const PlaceNewFileHooks& hooks = {});

}  // namespace qz::platform
