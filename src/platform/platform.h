// The seam between the tool and the operating system. Everything above it is
// plain C++ that works on byte strings; the build chooses one platform's
// files that implement this header, one file per concern. On Windows:
// platform_win32.cpp with paths_win32.cpp, files_win32.cpp,
// replace_win32.cpp, profile_win32.cpp, lock_win32.cpp and console_win32.cpp
// (their shared helpers in files_win32.h). On POSIX: platform_posix.cpp with
// posix_files.cpp, posix_replace.cpp, posix_profile_edit.cpp,
// posix_rights.cpp and posix_lock.cpp (their shared helpers in
// posix_files.h). Windows reads and writes profile files with its own
// functions; POSIX, which has none, with our own engine (ini_engine.h).
// System error codes become one vocabulary here, so the callers behave alike
// on every platform.
//
// The unit of durability is one command's publish: a command backs a file
// up in one flushed step (CopyOver), makes all of its writes on a working
// copy (ProfileEdit) and puts that in the file's place in one more flushed
// step, so whatever ends the process leaves the file as before the command
// or as after all of its writes. PutProfileValue is the single write, one
// such step of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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
// is cut at its last separator byte (the code page 932 rule of
// data::FolderPart is for paths held as code page 932 bytes). Paths are
// never trimmed or normalised here; on Windows a long one is handed to the
// system in its \\?\ form, and Paths never hold that form themselves.
using Path = std::string;

// The bytes that end a folder name in a Path: "/" on POSIX; "\" and the
// drive colon on Windows.
extern const std::string_view kPathSeparators;

// The full path of the running executable, as the system reports it; empty
// when the system cannot tell.
Path ExecutablePath();

// True when path names an existing file: anything but a folder. Opens nothing.
bool FileExists(const Path& path);

// True when a and b name one and the same file or folder, by whatever
// names and links; false when they differ or either cannot be looked at.
// Opens nothing that could block.
bool SameFile(const Path& a, const Path& b);

// The largest value a profile read returns, in bytes (a 2048-byte buffer
// with its terminating zero).
inline constexpr std::size_t kProfileValueLimit = 2047;

// One complete read of a profile file: the value under key in section, or
// default_value without its trailing spaces when the file, section or key is
// missing; either cut to kProfileValueLimit bytes. Never fails.
std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value);

// The values under keys in section of file, each as GetProfileValue gives
// it, from one opening of the file: one state of it, read once. (On Windows
// the system's profile functions read it themselves, per key, once it was
// found to be a disk file.)
std::vector<std::string> GetProfileValues(const Path& file, const std::string& section,
                                          const std::vector<std::string>& keys,
                                          const std::string& default_value);

// One complete, flushed write of a profile file: stores value under key in
// section, adding the key, the section or the file when missing. Returns
// why not when the system could not write (see WriteResult, reused by the
// writes below); the file is then unchanged. A file
// the caller may not write, or one without any write permission bit (the
// read-only attribute on Windows), is refused, whoever the caller is.
//
// On POSIX the file is replaced atomically (a symbolic link is followed and
// kept), so it is never left torn, and keeps its owner, group, permission
// bits and extended attributes (access control lists included). Where they
// cannot be kept (the caller may not give the file its owner or group, or
// set one of its attributes), where the file has further hard links, or
// where its folder may not be written while the file may, it is written in
// place instead, as Windows writes: the new bytes over the old, the file
// cut to their length and flushed (a failure part way may then leave it
// torn).
WriteResult PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& value);

// Copies from onto to, replacing an existing file. Returns why not when the
// copy could not be made; to is then unchanged. An existing to is refused
// as PutProfileValue refuses a file. On POSIX the copy is written as
// PutProfileValue writes, with from's owner and group (where the caller may
// give them), permission bits and extended attributes, except that the copy
// is always a file of its own: where to is from under another name (a hard
// or symbolic link), that name gets a new file, and where to has further
// hard links, it gets a new file rather than a write in place. On Windows
// the copy, with from's attributes, is made beside to, flushed, and then
// takes to's place as a new file (MoveFileExW, written through).
//
// from is read as InputFile reads a regular file, and the copy is of one
// state of it: where from is no longer the file that was read (another
// identity, size or modification time, or fewer bytes read than it held),
// another program changed it meanwhile, and it is copied again, at most
// kCopyAttempts times in all; to is never given a torn copy, and stays as
// it was when no whole one could be made. after_read, when given, runs
// after each reading of from, before it is checked (tests change from
// there).
WriteResult CopyOver(const Path& from, const Path& to,
                     const std::function<void()>& after_read = {});

// How many times CopyOver copies a file that keeps changing meanwhile.
inline constexpr int kCopyAttempts = 5;

// Puts a copy of from in the place of to as one flushed replacement, so a
// crash leaves to either as it was or a whole copy. Returns why not when it
// could not; to is then unchanged, and an existing to is refused as
// PutProfileValue refuses a file. to keeps what it is: on POSIX the copy is
// written as PutProfileValue writes, with to's own owner, group, permission
// bits and extended attributes (those of a new file when to is missing). On
// Windows the copy is made beside to, flushed, and then takes its place
// keeping to's attributes and security (ReplaceFileW; MoveFileExW when to is
// missing).
WriteResult ReplaceWithCopy(const Path& from, const Path& to);

// Whether path is longer than the profile functions take: on Windows 260
// characters or more even with the short names of its folders (where the
// volume has them); such a file is neither read (the default comes back)
// nor written (PutProfileValue and ProfileEdit fail). Never on POSIX.
bool PathTooLong(const Path& path);

// After CopyOver or ReplaceWithCopy from onto to failed: the file to name
// in the message, from when another program holds it open so that it could
// not be read (a sharing violation on Windows), else to.
Path FileThatStoppedCopy(const Path& from, const Path& to);

// The same with the bytes of a file already read (InputFile::ReadAll): to
// is replaced as ReplaceWithCopy replaces it, so that the file copied is
// opened once, before anything is written.
WriteResult ReplaceWithBytes(const std::string& bytes, const Path& to);

// Whether a command may change the file at path, known before it writes
// anything: done when nothing is there yet, or when path names (through any
// symbolic links) a regular file that may be written as PutProfileValue
// decides. A folder, a device, a pipe, a socket, or a link to one of them,
// gives kNotRegularFile; a file that may not be written kAccessDenied.
// Opens nothing that could block.
WriteResult MayReplace(const Path& path);

// One command's edits of a profile file, made on a working copy that takes
// the file's place in one durable step (Publish). Until then the file is
// untouched; a copy that is never published leaves nothing behind.
//
// On POSIX the copy is the file's bytes in memory, edited by our profile
// engine, and published as PutProfileValue writes (a replacement, or one
// write in place where only that keeps what the file is). On Windows it is a
// file beside the original, edited by the system's profile functions,
// flushed, and put in its place keeping its attributes and security
// (ReplaceFileW). That file is the original's name followed by
// ".qurno-to-zanmo", the same for every command, so one that a killed
// command left is removed by the next edit of the file (or the next
// ReplaceWithCopy onto it, or CopyOver onto it, which use the same name).
class ProfileEdit {
 public:
  // Reads file (a missing file reads as empty). Nothing is written.
  explicit ProfileEdit(const Path& file);
  ~ProfileEdit();
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;

  // False when the file could not be read or its copy made; Put and Publish
  // then fail.
  bool ok() const;

  // Stores value under key in section of the copy, by the rules of
  // PutProfileValue. Why not when it could not.
  WriteResult Put(const std::string& section, const std::string& key, const std::string& value);

  // Puts the copy in the file's place, once. kKeptChanging, with nothing
  // written, when the file is no longer the one that was read (another size,
  // modification time or identity): the caller may read it and try again.
  // Another cause when it could not be written; the file is then as it was.
  // The new name is durable once SyncFolderOf has run.
  WriteResult Publish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes the latest writes in the folder of path survive a power cut, the
// names as well as the contents: on POSIX the folder (of the file a link
// points to) is flushed to disk, which the writes themselves leave to the
// file system. On Windows every write is already flushed with its name: a
// replacement is written through or flushed again once in place. Commands
// call it once, before they report that they are done.
void SyncFolderOf(const Path& path);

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
  // Opens an existing file. Raises FileError; a folder, a device, a socket,
  // and a pipe unless accept allows one, are kAccessDenied, on POSIX with
  // nothing but the open done (a device that stat() already shows is not
  // even opened); on Windows anything the system does not call a disk file
  // (GetFileType) is refused alike. A pipe is read until its writer closes
  // it; the first Read waits for a writer. Every FileError of the file names
  // path as its file.
  explicit InputFile(const Path& path, Readable accept = Readable::kRegularFile);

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
  std::intptr_t handle_;
  bool open_ = false;
  bool await_writer_ = false;  // POSIX: a pipe, before its first read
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

// An exclusive lock on a data file and the folder it lies in, among all
// processes of the tool: on POSIX an advisory lock (flock) on the folder the
// file really lies in (its symbolic links followed), and on the file itself
// where it has further hard links, so that folders that share one file
// share its lock; on Windows a named mutex derived from the full path of
// the file's folder, in any letter case. Held until it is destroyed, or its
// process ends, however it ends. A command takes it once: a thread that
// holds the mutex on Windows would be let in again, another lock on POSIX
// would wait for the first. Where the file system has no locks it counts as
// held without one, so commands run there as they did before locks existed;
// where the folder cannot be opened to lock it (one that may be written but
// not read), it is not held.
class FolderLock {
 public:
  // Waits up to wait for the lock on file (a path; its folder part may be
  // empty for the current folder).
  explicit FolderLock(const Path& file, std::chrono::milliseconds wait = kFolderLockWait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when another holder kept the lock for the whole wait (busy()), or
  // when it could not be taken.
  bool held() const { return held_; }
  bool busy() const { return busy_; }

 private:
  std::intptr_t handle_;  // NOLINT(modernize-use-default-member-init): each platform's own
  std::intptr_t file_handle_ = -1;  // POSIX: the file's own lock, where taken
  bool held_ = false;
  bool busy_ = false;
};

// While one exists, the file work of the thread that made it runs with the
// rights of the owner of folder, where the process is privileged (root) and
// folder belongs to another user: the files it reaches and makes are those
// that user could reach and make. On POSIX the thread's file system user
// and group and its supplementary groups become the owner's (setfsuid,
// setfsgid; the owner's groups as the system lists them, or, for a user it
// does not know, the folder's group alone), which also drops the
// privileges that pass over file permissions; they are restored when it is
// destroyed. Threads started meanwhile begin with them too. Elsewhere, and
// on Windows, it changes nothing. Made and destroyed on one thread.
class FolderOwnersRights {
 public:
  explicit FolderOwnersRights(const Path& folder);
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

// Who, besides root and its owner, may write folder (its links followed),
// where that matters: a privileged caller (root) that works in a folder
// others may write could be led by their links to files of its own. On
// POSIX, for an effective user id 0: kEveryone where the folder may be
// written by all (sticky or not), kGroup where its group, other than
// root's, may write it. Elsewhere, for other callers and on Windows,
// kNobody.
enum class OtherWriters { kNobody, kGroup, kEveryone };
OtherWriters OtherWritersForRoot(const Path& folder);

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
// check before the write). With kReplace whatever has the name is replaced
// in that one step; a symbolic link is replaced itself, never followed, and
// a folder is not replaced (kNotRegularFile). Other failures as WriteResult
// says; nothing is then left beside path.
WriteResult PlaceNewFile(const Path& path, std::string_view bytes, TakenName taken,
                         const PlaceNewFileHooks& hooks = {});

}  // namespace qz::platform
