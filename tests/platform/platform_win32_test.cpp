// What the Windows seam adds: the system's own error numbers for a file that
// cannot be opened, the broken pipe that ends the data of a pipe, a profile
// file's edits made by the system on a copy that takes the file's place,
// the named mutex that locks a folder, the file another program holds named
// in the error, and Ctrl+Break held while a command writes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "data/holdings.h"
#include "data/profile.h"
#include "platform/platform.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"
#include "text/encoding.h"
#include "text/encoding_win32.h"

namespace qz::platform {
namespace {

using test::J;
using test::TempFolder;
using test::U16;
using test::WriteBytes;

// folder's names without the history folder.
std::string ListedBesideHistory(const TempFolder& folder) {
  std::string listed = test::ListFolder(folder.path());
  const std::string history = " " + std::string(texts::kHistoryFolder);
  if (listed.ends_with(history)) listed.resize(listed.size() - history.size());
  return listed;
}

// A handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Close() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// A file's folder, opened as a command opens Zanmo's, and its name in it.
struct InFolder {
  explicit InFolder(const std::string& path)
      : folder(path.substr(0, path.find_last_of("\\/") + 1)),
        name(path.substr(path.find_last_of("\\/") + 1)) {}
  Folder folder;
  std::string name;
};

// An edit of the file at path, through its folder.
struct Edit {
  explicit Edit(const std::string& path) : at(path), edit(at.folder, at.name) {}
  InFolder at;
  ProfileEdit edit;
};

// One value stored as the commands store theirs: one edit, published.
// A folder that cannot be opened says why as a write's result.
WriteResult Put(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value) {
  try {
    Edit e(path);
    if (!e.edit.ok()) return e.edit.Publish();
    if (const WriteResult put = e.edit.Put(section, key, value); !put) return put;
    return e.edit.Publish();
  } catch (const FileError& error) {
    return {error.kind, error.system_code};
  }
}

// The backup of from onto to, two files of one folder, as a command makes
// it: committed with an edit of from that changes nothing.
WriteResult Copy(const std::string& from, const std::string& to) {
  Edit e(from);
  return e.edit.Publish(to.substr(to.find_last_of("\\/") + 1));
}

// What restore does: from's bytes put in to's place, two files of one
// folder.
WriteResult Restore(const std::string& from, const std::string& to) {
  InFolder at(from);
  std::string bytes;
  try {
    bytes = at.folder.ReadFile(at.name);
  } catch (const FileError& error) {
    return {error.kind, error.system_code};
  }
  return at.folder.ReplaceWithBytes(to.substr(to.find_last_of("\\/") + 1), bytes);
}

WriteResult Replaceable(const std::string& path) {
  try {
    const InFolder at(path);
    return at.folder.CheckReplaceable(at.name);
  } catch (const FileError& error) {
    return {error.kind, error.system_code};
  }
}

// The value under key, as the commands read it; "<error>" where the file
// cannot be read.
std::string Get(const std::string& path, const std::string& section, const std::string& key,
                const std::string& default_value) {
  try {
    const InFolder at(path);
    return at.folder.GetProfileValues(at.name, section, {key}, default_value).front();
  } catch (const FileError&) {
    return "<error>";
  }
}

TEST(Win32InputFile, OpenFailuresCarryTheSystemsNumberAndItsMessage) {
  TempFolder folder;
  const std::string held = folder / "held.txt";
  WriteBytes(held, "a,1\r\n");
  // A writer that lets others read and write: our reader, which lets others
  // only read, cannot join it. The check is the same for a handle of another
  // process.
  const Handle writer(CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer.valid());

  struct Case {
    const char* rule;
    std::string path;
    FileErrorKind kind;
    int number;
    std::string message;
  };
  const Case cases[] = {
      {"a missing file is 2", folder / "missing.txt", FileErrorKind::kFileNotFound, 2,
       J("ファイルが見つかりません")},
      {"a missing folder is 3", folder / "missing\\log.txt", FileErrorKind::kPathNotFound, 3,
       J("ファイル名の指定が間違っています")},
      {"a folder is 5, named as a folder", folder.path(), FileErrorKind::kIsFolder, 5,
       J("ファイルではなくフォルダです")},
      {"a file held open for writing is a sharing violation, 32", held, FileErrorKind::kOther, 32,
       J("I/O エラー (32)")},
      {"a device is no file, 5", "NUL", FileErrorKind::kAccessDenied, 5,
       J("ファイルへのアクセスが拒否されました")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      InputFile file(c.path);
      ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.system_code, c.number);
    }
    try {
      convert::LogReader reader(c.path);
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(Win32InputFile, OthersMayReadTheFileMeanwhile) {
  TempFolder folder;
  const std::string path = folder / "log.txt";
  WriteBytes(path, "a,1\r\n");
  InputFile file(path);
  const Handle reader(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader.valid());
  const Handle writer(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(writer.valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// Zanmo's data files are disk files only: a pipe is not read as one (the
// Qurno file on the command line alone may be a pipe), and a device reads as
// an error.
TEST(Win32InputFile, ADataFileIsADiskFile) {
  const std::string name = "\\\\.\\pipe\\qz-data-" + std::to_string(GetCurrentProcessId());
  Handle server(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.valid());
  try {
    InputFile file(name, Readable::kRegularFile);
    ADD_FAILURE() << "a pipe opened as a data file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind, FileErrorKind::kAccessDenied);
  }
  // A device is no data file: reading one is an error, never a file
  // without the key.
  TempFolder folder;
  EXPECT_EQ(Get(folder / "NUL", "s", "k", "none"), "<error>");
  EXPECT_EQ(Get(folder / "CON", "s", "k", "none"), "<error>");
}

TEST(Win32InputFile, ABrokenPipeEndsTheData) {
  const std::string name = "\\\\.\\pipe\\qz-test-" + std::to_string(GetCurrentProcessId());
  Handle server(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.valid());

  convert::LogReader reader(name);
  // The data fits the pipe's buffer, so one thread can write all of it and
  // close its end before reading.
  const std::string data = "a,1\r\nb,2";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(server.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  ASSERT_EQ(written, data.size());
  server.Close();
  std::vector<Text> lines;
  while (!reader.AtEnd()) reader.NextLine(&lines.emplace_back());
  reader.Close();
  EXPECT_EQ(lines, (std::vector<Text>{"a,1", "b,2"}));
}

// Runs body on a thread of its own and waits for it: a mutex belongs to the
// thread that took it, as it would to another process.
void OnAnotherThread(void (*body)(const std::string&), const std::string& folder) {
  struct Call {
    void (*body)(const std::string&);
    const std::string& folder;
  } call{body, folder};
  const auto run = [](void* argument) -> DWORD {
    const auto* c = static_cast<Call*>(argument);
    c->body(c->folder);
    return 0;
  };
  Handle thread(CreateThread(nullptr, 0, run, &call, 0, nullptr));
  ASSERT_TRUE(thread.valid());
  WaitForSingleObject(thread.get(), INFINITE);
}

constexpr std::chrono::milliseconds kShort{100};
constexpr const char* kIniName = "OwnMaterial.ini";
constexpr const char* kOrgName = "OwnMaterial.org";
bool taken_elsewhere = false;

// Tries the lock of the folder at path for a moment (taken_elsewhere).
void TakeLock(const std::string& path) {
  Folder folder(path);
  taken_elsewhere = FolderLock(folder, kIniName, kOrgName, kShort).held();
}

TEST(Win32FolderLock, OneHolderPerFolderHoweverItIsSpeltAndAnAbandonedLockIsTaken) {
  TempFolder folder;
  WriteBytes(folder / "OwnMaterial.ini", "[s]\r\n");
  // The same folder, spelt otherwise: upper case, without its last
  // separator; its short name; the \\?\ form.
  std::string upper = folder.path().substr(0, folder.path().size() - 1);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  char short_name[MAX_PATH];
  const DWORD n = GetShortPathNameA(folder.path().c_str(), short_name, MAX_PATH);
  std::vector<std::string> spellings = {upper, "\\\\?\\" + folder.path()};
  if (n > 0 && n < MAX_PATH) spellings.emplace_back(short_name, n);

  Folder holder(folder.path());
  auto held = std::make_unique<FolderLock>(holder, kIniName, kOrgName);
  ASSERT_TRUE(held->held());
  for (const std::string& other : spellings) {
    SCOPED_TRACE(other);
    OnAnotherThread(TakeLock, other);
    EXPECT_FALSE(taken_elsewhere) << "two holders";
  }
  held.reset();
  OnAnotherThread(TakeLock, upper);
  EXPECT_TRUE(taken_elsewhere) << "not let go";

  // A thread that ends holding the lock, as a killed process does.
  OnAnotherThread(
      [](const std::string& path) { new FolderLock(*new Folder(path), kIniName, kOrgName); },
      folder.path());
  {
    Folder spelt(upper);
    EXPECT_TRUE(FolderLock(spelt, kIniName, kOrgName, kShort).held())
        << "an abandoned lock stays locked";
  }

  TempFolder unrelated;
  WriteBytes(unrelated / "OwnMaterial.ini", "[s]\r\n");
  Folder elsewhere(unrelated.path());
  EXPECT_TRUE(FolderLock(elsewhere, kIniName, kOrgName, kShort).held());
}

// One write of a profile file, as the tool's commands make it.
struct Write {
  std::string section;
  std::string key;
  std::string value;
};

// A conversion's writes into slot 2: every count reset, then some counts,
// one of them the value the key already holds, and one write into another
// section.
std::vector<Write> ConversionWrites() {
  std::vector<Write> writes;
  const std::string slot = J("キャラ別所持数2");
  for (int key = 0; key < 59; ++key) writes.push_back({slot, std::to_string(key), "0"});
  writes.push_back({slot, "3", "12"});
  writes.push_back({slot, "58", "7"});
  writes.push_back({slot, "5", "0"});
  writes.push_back({J("キャラ別所持数1"), "4", "1"});
  return writes;
}

// The same writes made directly on a file, one flushed call each: what the
// edits must give.
void WriteDirectly(const std::string& file, const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    ASSERT_TRUE(Put(file, w.section, w.key, w.value));
  }
}

void WriteOnEdit(ProfileEdit& edit, const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    ASSERT_TRUE(edit.Put(w.section, w.key, w.value));
  }
}

constexpr const char* kIni = "OwnMaterial.ini";
// How every side file that a command writes beside Zanmo's files (and a
// killed command may leave behind) begins.
constexpr std::string_view kSidePrefix = ".qurno-to-zanmo.";

// How many side files lie in folder.
std::size_t SideFiles(const std::string& folder) {
  std::istringstream names(test::ListFolder(folder));
  std::size_t count = 0;
  for (std::string name; names >> name;) count += name.starts_with(kSidePrefix);
  return count;
}

const std::string kAnsiHoldings =
    J("[キャラ別所持数1]\r\n0=5\r\n3=2\r\n\r\n[キャラ別所持数2]\r\n5=9\r\n; 注\r\n");

// A Zanmo folder naming slot 1, with ini as its OwnMaterial.ini.
void LayZanmo(const TempFolder& zanmo, const std::string& ini) {
  WriteBytes(zanmo / "SaveData.ini", J("[キャラクタ名]\r\n1=表示\r\n"));
  WriteBytes(zanmo / kIni, ini);
}

// A Qurno file in folder naming every material, material k with 100 + k.
std::string QurnoOfEveryMaterial(const TempFolder& folder) {
  std::string lines;
  for (std::size_t key = 0; key < convert::kMaterialCatalogue.size(); ++key) {
    lines +=
        std::string(convert::kMaterialCatalogue[key]) + "," + std::to_string(100 + key) + "\r\n";
  }
  WriteBytes(folder / "qurno.txt", lines);
  return folder / "qurno.txt";
}

// The command-line companion running the command `command` on zanmo, in a
// process group of its own (which Ctrl+Break reaches alone); nothing when it
// cannot be started.
struct Conversion {
  PROCESS_INFORMATION process{};
  std::string ini;
};

std::optional<Conversion> StartCli(const std::string& zanmo, const std::string& command) {
  std::string cli = QZ_CLI;
  if (cli.starts_with("/")) cli = "Z:" + cli;  // a path of the Linux side, seen from Wine
  std::replace(cli.begin(), cli.end(), '/', '\\');
  // Without the folder's last backslash, which would escape the quote.
  const std::string folder = zanmo.substr(0, zanmo.size() - 1);
  std::string line = "\"" + cli + "\" --folder \"" + folder + "\" " + command;
  Conversion conversion{{}, zanmo + kIni};
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &conversion.process)) {
    return std::nullopt;
  }
  return conversion;
}

// The companion converting qurno into slot 1 of zanmo.
std::optional<Conversion> StartConversion(const TempFolder& zanmo, const std::string& qurno) {
  return StartCli(zanmo.path(), "convert 1 \"" + qurno + "\"");
}

DWORD WaitForExit(const Conversion& conversion) {
  WaitForSingleObject(conversion.process.hProcess, 60000);
  DWORD status = 0;
  GetExitCodeProcess(conversion.process.hProcess, &status);
  CloseHandle(conversion.process.hProcess);
  CloseHandle(conversion.process.hThread);
  return status;
}

TEST(Win32ProfileEdit, EditsLandAtPublishWithTheBytesOfDirectWrites) {
  struct Case {
    const char* rule;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"code page 932", kAnsiHoldings},
      {"UTF-16LE stays UTF-16LE",
       U16("[キャラ別所持数1]\r\n0=5\r\n3=2\r\n[キャラ別所持数2]\r\n5=9\r\n")},
      {"empty", ""},
      {"missing", std::nullopt},
  };
  const std::vector<Write> writes = ConversionWrites();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder twin;
    if (c.content) WriteBytes(twin / kIni, *c.content);
    WriteDirectly(twin / kIni, writes);
    const std::optional<std::string> expected = test::ReadBytes(twin / kIni);
    ASSERT_TRUE(expected);

    TempFolder zanmo;
    if (c.content) WriteBytes(zanmo / kIni, *c.content);
    Edit edit_at(zanmo / kIni);
    ProfileEdit& edit = edit_at.edit;
    ASSERT_TRUE(edit.ok());
    WriteOnEdit(edit, writes);
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), c.content) << "written before the publish";
    // The system's copy of the file (the backup to be) and the edit's; the
    // edit's alone where the file was missing.
    EXPECT_EQ(SideFiles(zanmo.path()), c.content ? 2u : 1u);
    ASSERT_TRUE(edit.Publish());
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), expected);
    EXPECT_EQ(test::ListFolder(zanmo.path()), kIni);
    if (c.content && c.content->starts_with("\xFF\xFE")) {
      EXPECT_TRUE(expected->starts_with("\xFF\xFE")) << "the system made the file ANSI";
    }
    EXPECT_FALSE(edit.Publish()) << "published twice";
    EXPECT_FALSE(edit.Put("a", "b", "c"));
  }
}

TEST(Win32ProfileEdit, AnEditNotPublishedChangesNothingAndLeavesNoCopy) {
  TempFolder zanmo;
  WriteBytes(zanmo / kIni, kAnsiHoldings);
  {
    Edit edit_at(zanmo / kIni);
    ProfileEdit& edit = edit_at.edit;
    ASSERT_TRUE(edit.ok());
    WriteOnEdit(edit, ConversionWrites());
  }
  EXPECT_EQ(test::ReadBytes(zanmo / kIni), kAnsiHoldings);
  EXPECT_EQ(test::ListFolder(zanmo.path()), kIni);
  {
    Edit edit_at(zanmo / "missing.ini");
    ProfileEdit& edit = edit_at.edit;
    ASSERT_TRUE(edit.ok());
    ASSERT_TRUE(edit.Put("a", "b", "c"));
  }
  {
    Edit edit_at(zanmo / "missing.ini");
    ProfileEdit& edit = edit_at.edit;
    ASSERT_TRUE(edit.ok());
    EXPECT_TRUE(edit.Publish());
  }
  EXPECT_EQ(test::ListFolder(zanmo.path()), kIni) << "a missing file was made";

  // A folder where the file should be cannot be edited.
  TempFolder blocked;
  ASSERT_TRUE(CreateDirectoryA((blocked / kIni).c_str(), nullptr));
  {
    Edit edit_at(blocked / kIni);
    ProfileEdit& edit = edit_at.edit;
    EXPECT_FALSE(edit.ok());
    EXPECT_FALSE(edit.Put("a", "b", "c"));
    EXPECT_FALSE(edit.Publish());
  }
  EXPECT_EQ(test::ListFolder(blocked.path()), kIni);
}

// Sets the last write time of path to that of model.
void SameWriteTime(const std::string& path, const std::string& model) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExA(model.c_str(), GetFileExInfoStandard, &data));
  const Handle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &data.ftLastWriteTime));
}

void LaterWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  ULARGE_INTEGER time{};
  time.LowPart = data.ftLastWriteTime.dwLowDateTime;
  time.HighPart = data.ftLastWriteTime.dwHighDateTime;
  time.QuadPart += 10'000'000;  // one second
  FILETIME later{time.LowPart, time.HighPart};
  const Handle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &later));
}

TEST(Win32ProfileEdit, AFileChangedSinceTheReadIsLeftAsTheOtherWriterLeftIt) {
  struct Case {
    const char* rule;
    void (*change)(const TempFolder& zanmo);
  };
  const Case cases[] = {
      {"other bytes",
       [](const TempFolder& zanmo) {
         WriteBytes(zanmo / kIni, J("[キャラ別所持数3]\r\n1=1\r\n"));
       }},
      {"the same bytes written later",
       [](const TempFolder& zanmo) { LaterWriteTime(zanmo / kIni); }},
      {"another file of the same size and time",
       [](const TempFolder& zanmo) {
         WriteBytes(zanmo / "other.ini", kAnsiHoldings);
         SameWriteTime(zanmo / "other.ini", zanmo / kIni);
         ASSERT_TRUE(MoveFileExA((zanmo / "other.ini").c_str(), (zanmo / kIni).c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
       }},
      {"removed",
       [](const TempFolder& zanmo) { ASSERT_TRUE(DeleteFileA((zanmo / kIni).c_str())); }},
      {"a line added by another process",
       [](const TempFolder& zanmo) {
         std::string command = "cmd.exe /c echo [other]>>\"" + zanmo / kIni + "\"";
         STARTUPINFOA startup{};
         startup.cb = sizeof startup;
         PROCESS_INFORMATION process{};
         ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &process));
         WaitForSingleObject(process.hProcess, 30000);
         CloseHandle(process.hProcess);
         CloseHandle(process.hThread);
         ASSERT_NE(test::ReadBytes(zanmo / kIni)->find("[other]"), std::string::npos);
       }},
  };
  const std::vector<Write> writes = ConversionWrites();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    WriteBytes(zanmo / kIni, kAnsiHoldings);
    std::optional<std::string> changed;
    {
      Edit edit_at(zanmo / kIni);
      ProfileEdit& edit = edit_at.edit;
      ASSERT_TRUE(edit.ok());
      WriteOnEdit(edit, writes);
      c.change(zanmo);
      changed = test::ReadBytes(zanmo / kIni);
      EXPECT_EQ(edit.Publish().cause(), FileErrorKind::kKeptChanging);
      EXPECT_EQ(test::ReadBytes(zanmo / kIni), changed);
    }
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), changed);
    EXPECT_EQ(test::ListFolder(zanmo.path()), changed ? kIni : "");

    // Made again on what the other writer left, the edits give what direct
    // writes give there.
    TempFolder twin;
    if (changed) WriteBytes(twin / kIni, *changed);
    WriteDirectly(twin / kIni, writes);
    Edit again_at(zanmo / kIni);
    ProfileEdit& again = again_at.edit;
    ASSERT_TRUE(again.ok());
    WriteOnEdit(again, writes);
    ASSERT_TRUE(again.Publish());
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), test::ReadBytes(twin / kIni));
  }
  // A file made meanwhile where there was none.
  TempFolder zanmo;
  Edit edit_at(zanmo / kIni);
  ProfileEdit& edit = edit_at.edit;
  ASSERT_TRUE(edit.Put("a", "b", "c"));
  WriteBytes(zanmo / kIni, "[x]\r\ny=z\r\n");
  EXPECT_EQ(edit.Publish().cause(), FileErrorKind::kKeptChanging);
  EXPECT_EQ(test::ReadBytes(zanmo / kIni), "[x]\r\ny=z\r\n");
}

// Another program that holds OwnMaterial.ini open, sharing it as Zanmo
// does, writes through its handle once the edit's new file has taken the
// name: it writes to the old file. Its bytes are put back under the name,
// and the command's edit is made again on them, so neither write is lost.
TEST(Win32ProfileEdit, AWriteToTheOldFileAfterThePublishIsPutBackAndTheEditMadeOnIt) {
  struct Case {
    const char* rule;
    bool append;  // else the whole file is rewritten, shorter
    std::string bytes;
  };
  const Case cases[] = {
      {"a section added at its end", true, J("[キャラ別所持数3]\r\n1=4\r\n")},
      {"the file rewritten shorter", false, J("[キャラ別所持数2]\r\n5=1\r\n")},
      // Only the bytes tell this one.
      {"the file rewritten, the same size", false,
       J("[キャラ別所持数1]\r\n0=6\r\n3=2\r\n\r\n[キャラ別所持数2]\r\n5=9\r\n; 注\r\n")},
  };
  // A command's writes, all into one section.
  std::vector<Write> writes = ConversionWrites();
  const std::string section = writes.front().section;
  std::erase_if(writes, [&](const Write& w) { return w.section != section; });
  data::PendingWrites pending(section);
  for (const Write& w : writes) pending.Add(w.key, w.value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string others = c.append ? kAnsiHoldings + c.bytes : c.bytes;
    TempFolder twin;
    WriteBytes(twin / kIni, others);
    WriteDirectly(twin / kIni, writes);

    TempFolder zanmo;
    WriteBytes(zanmo / kIni, kAnsiHoldings);
    Handle other(CreateFileA((zanmo / kIni).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.valid());
    Folder folder(zanmo.path());
    int publishes = 0;
    folder.SetStepHook([&](Step step) {
      if (step != Step::kAfterPublish || ++publishes > 1) return;
      LARGE_INTEGER at{};
      if (!c.append) {
        ASSERT_TRUE(SetEndOfFile(other.get()));
      }
      ASSERT_TRUE(SetFilePointerEx(other.get(), at, nullptr, c.append ? FILE_END : FILE_BEGIN));
      DWORD n = 0;
      ASSERT_TRUE(
          WriteFile(other.get(), c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &n, nullptr));
      ASSERT_EQ(n, c.bytes.size());
    });
    data::WriteProfileStrings(folder, kIni, pending);
    other.Close();
    EXPECT_EQ(publishes, 2) << "the edit was not made again";
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), test::ReadBytes(twin / kIni));
    EXPECT_EQ(test::ListFolder(zanmo.path()), kIni);
  }
}

// Whether the folder at path can be opened as a rename or a removal opens
// it (DELETE access), sharing everything.
bool OpenedForRemoval(const std::string& path) {
  const Handle folder(CreateFileA(path.c_str(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return folder.valid();
}

// Another program saves OwnMaterial.ini at one step of an initialisation's
// commit: in place keeping its size, or as a new file put in its place
// (which the system refuses while the command holds the file open). Once:
// the command makes its writes again on that program's state and backs
// that state up; after the replacement, that program's save is the last
// word. Every time: the command gives up with the error after its tries and
// puts nothing in place: OwnMaterial.org is the old backup, OwnMaterial.ini
// what that program wrote last.
TEST(Win32ProfileEdit, ACommitUnderAnotherProgramsSavesPutsInPlaceOneStateOrNothing) {
  const std::string slot2 = J("キャラ別所持数2");
  const std::string old_backup = "[old]\r\n";
  // That program's n-th save: slot 2's count 5 is n (one digit).
  const auto save = [&](int n) {
    std::string saved = kAnsiHoldings;
    saved[saved.find("5=9") + 2] = static_cast<char>('0' + n % 9);
    return saved;
  };
  for (const Step at : {Step::kAfterRead, Step::kBeforePublish, Step::kBeforeBackupReplaced,
                        Step::kAfterBackupReplaced, Step::kAfterPublish}) {
    for (const bool replace : {false, true}) {
      for (const bool every_time : {false, true}) {
        SCOPED_TRACE("at step " + std::to_string(static_cast<int>(at)) +
                     (replace ? ", a new file" : ", in place") +
                     (every_time ? ", every time" : ", once"));
        TempFolder zanmo;
        LayZanmo(zanmo, kAnsiHoldings);
        const std::string ini = zanmo / kIni;
        const std::string org = zanmo / "OwnMaterial.org";
        WriteBytes(org, old_backup);
        // From the check to the replacement the command holds the file open.
        const bool held = at == Step::kBeforeBackupReplaced || at == Step::kAfterBackupReplaced;
        int saves = 0;
        std::string last = kAnsiHoldings;
        data::CommandContext context{zanmo.path(), [](const Text&) {}};
        context.step = [&](Step step) {
          if (step != at || (saves > 0 && !every_time)) return;
          if (replace && held) {
            // The command holds the file: no other file takes its name.
            WriteBytes(ini + ".other", save(1));
            EXPECT_EQ(MoveFileExA((ini + ".other").c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING),
                      0);
            DeleteFileA((ini + ".other").c_str());
            return;
          }
          last = save(++saves);
          if (replace) {
            WriteBytes(ini + ".other", last);
            ASSERT_TRUE(
                MoveFileExA((ini + ".other").c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING));
            return;
          }
          const Handle other(CreateFileA(ini.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
          ASSERT_TRUE(other.valid());
          DWORD n = 0;
          ASSERT_TRUE(
              WriteFile(other.get(), last.data(), static_cast<DWORD>(last.size()), &n, nullptr));
          ASSERT_TRUE(SetEndOfFile(other.get()));
        };
        bool finished = false;
        try {
          data::InitializeHoldings(context, 0);
          finished = true;
        } catch (const Error& error) {
          EXPECT_EQ(error.what(),
                    encoding::PathToText(zanmo / kIni) +
                        J(" に書き込めません\nほかのプログラムが試すたびにファイルを変更しました"));
        }
        const std::string saved_count(1, last[last.find("5=") + 2]);
        if (at == Step::kAfterPublish) {
          EXPECT_TRUE(finished);
          EXPECT_EQ(test::ReadBytes(ini), last) << "not that program's save";
          EXPECT_EQ(test::ReadBytes(org), kAnsiHoldings);
        } else if (every_time && saves > 0) {
          EXPECT_FALSE(finished);
          EXPECT_EQ(saves, data::kPublishAttempts);
          EXPECT_EQ(test::ReadBytes(ini), last) << "not that program's last save";
          EXPECT_EQ(test::ReadBytes(org), old_backup)
              << "the old backup went with a failed command";
        } else {
          EXPECT_TRUE(finished);
          EXPECT_EQ(test::ReadBytes(org), last) << "the backup is not the state edited";
          EXPECT_EQ(Get(ini, slot2, "5", ""), saved_count) << "that program's save was lost";
          EXPECT_EQ(Get(ini, J("キャラ別所持数1"), "3", ""), "0") << "not initialised";
        }
        EXPECT_EQ(SideFiles(zanmo.path()), 0u);
      }
    }
  }
}

// A command's folder, once opened, stays where it is until the command lets
// go of it, and its lock is its own: another folder on the same volume is
// locked apart.
TEST(Win32Folder, AHeldFolderStaysPutAndItsLockIsItsOwn) {
  TempFolder top;
  const std::string zanmo = top / "zanmo";
  const std::string other = top / "other";
  for (const std::string& path : {zanmo, other}) {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    WriteBytes(path + "\\" + kIni, "[s]\r\n");
  }
  {
    Folder held(zanmo);
    EXPECT_FALSE(OpenedForRemoval(zanmo)) << "may go while a command holds it";
    EXPECT_EQ(MoveFileExA(zanmo.c_str(), (top / "moved").c_str(), 0), 0)
        << "renamed while a command holds it";
    const FolderLock lock(held, kIniName, kOrgName);
    ASSERT_TRUE(lock.held());
    // On another thread: a thread takes a mutex it holds again.
    OnAnotherThread(TakeLock, other);
    EXPECT_TRUE(taken_elsewhere) << "two folders share a lock";
  }
  EXPECT_TRUE(OpenedForRemoval(zanmo)) << "still held";
}

TEST(Win32ProfileEdit, ACopyAKilledCommandLeftIsRemovedByTheNextWrite) {
  const std::vector<Write> writes = ConversionWrites();
  TempFolder twin;
  WriteBytes(twin / kIni, kAnsiHoldings);
  WriteDirectly(twin / kIni, writes);

  // Each way that writes OwnMaterial.ini, with the leftover in its way:
  // read-only, as a copy of a read-only file is.
  for (const bool by_restore : {false, true}) {
    SCOPED_TRACE(by_restore ? "restore" : "edit");
    TempFolder zanmo;
    WriteBytes(zanmo / kIni, kAnsiHoldings);
    // Under the id of a process that cannot run.
    const std::string leftover = zanmo / (std::string(kSidePrefix) + "4294967292.0123abcd");
    WriteBytes(leftover, "[half]\r\n0=0\r\n");
    ASSERT_TRUE(SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_READONLY));
    if (by_restore) {
      WriteBytes(zanmo / "OwnMaterial.org", *test::ReadBytes(twin / kIni));
      ASSERT_TRUE(Restore(zanmo / "OwnMaterial.org", zanmo / kIni));
    } else {
      Edit edit_at(zanmo / kIni);
      ProfileEdit& edit = edit_at.edit;
      ASSERT_TRUE(edit.ok());
      WriteOnEdit(edit, writes);
      ASSERT_TRUE(edit.Publish());
    }
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), test::ReadBytes(twin / kIni));
    EXPECT_EQ(test::ListFolder(zanmo.path()),
              by_restore ? std::string(kIni) + " OwnMaterial.org" : std::string(kIni));
  }
}

TEST(Win32MayReplace, RefusesWhatMayNotBeWrittenOrIsNoFile) {
  TempFolder zanmo;
  WriteBytes(zanmo / "plain.ini", "");
  WriteBytes(zanmo / "hidden.ini", "");
  ASSERT_TRUE(SetFileAttributesA((zanmo / "hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN));
  WriteBytes(zanmo / "read-only.ini", "");
  ASSERT_TRUE(SetFileAttributesA((zanmo / "read-only.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryA((zanmo / "folder.ini").c_str(), nullptr));
  struct Case {
    std::string path;
    bool may;
  };
  const Case cases[] = {
      {zanmo / "missing.ini", true}, {zanmo / "plain.ini", true},
      {zanmo / "hidden.ini", true},  {zanmo / "read-only.ini", false},
      {zanmo / "folder.ini", false}, {zanmo / "missing\\file.ini", false},
      {zanmo / "NUL", false},        {zanmo / "con.ini", false},
      {zanmo / "Com3", false},       {zanmo / "lpt1.txt", false},
      {zanmo / "CONSOLE.ini", true}, {zanmo / "COM0.ini", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(Replaceable(c.path)), c.may) << c.path;
  }
  SetFileAttributesA((zanmo / "read-only.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Replace, RestoreKeepsTheFilesAttributesAndTheBackupIsAFileOfItsOwn) {
  TempFolder zanmo;
  const std::string ini = zanmo / kIni;
  const std::string org = zanmo / "OwnMaterial.org";
  WriteBytes(ini, kAnsiHoldings);
  WriteBytes(org, "[before]\r\n");
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA(org.c_str(), FILE_ATTRIBUTE_ARCHIVE));
  const bool attributes_kept = (GetFileAttributesA(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;

  ASSERT_TRUE(Restore(org, ini));
  EXPECT_EQ(test::ReadBytes(ini), "[before]\r\n");
  if (attributes_kept) {
    EXPECT_NE(GetFileAttributesA(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "restore";
  }
  Edit edit_at(ini);
  ProfileEdit& edit = edit_at.edit;
  WriteOnEdit(edit, ConversionWrites());
  ASSERT_TRUE(edit.Publish());
  if (attributes_kept) {
    EXPECT_NE(GetFileAttributesA(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "publish";
  }
  EXPECT_EQ(test::ListFolder(zanmo.path()), std::string(kIni) + " OwnMaterial.org");

  // A backup that is another name of the ini gets a file of its own: the
  // ini's later writes no longer reach it.
  ASSERT_TRUE(DeleteFileA(org.c_str()));
  ASSERT_TRUE(CreateHardLinkA(org.c_str(), ini.c_str(), nullptr));
  const std::optional<std::string> backed_up = test::ReadBytes(ini);
  ASSERT_TRUE(Copy(ini, org));
  ASSERT_TRUE(Put(ini, "x", "y", "z"));
  EXPECT_EQ(test::ReadBytes(org), backed_up);
  EXPECT_NE(test::ReadBytes(ini), backed_up);

  // A read-only backup is not replaced, and nothing is left beside it.
  ASSERT_TRUE(SetFileAttributesA(org.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(Copy(ini, org));
  EXPECT_EQ(test::ReadBytes(org), backed_up);
  EXPECT_EQ(test::ListFolder(zanmo.path()), std::string(kIni) + " OwnMaterial.org");
  SetFileAttributesA(org.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Held, TheErrorNamesTheFileAnotherProgramHoldsAndNothingIsLeftBeside) {
  struct Case {
    const char* rule;
    const char* held;
    bool restore;
    // A restore reads OwnMaterial.org before it writes anything: a held
    // backup stops it with the read error, not a write error.
    bool read_error;
  };
  const Case cases[] = {
      {"initialise with OwnMaterial.ini held", "OwnMaterial.ini", false, false},
      {"initialise with OwnMaterial.org held", "OwnMaterial.org", false, false},
      {"restore with OwnMaterial.ini held", "OwnMaterial.ini", true, false},
      {"restore with OwnMaterial.org held", "OwnMaterial.org", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    LayZanmo(zanmo, kAnsiHoldings);
    WriteBytes(zanmo / "OwnMaterial.org", "[before]\r\n");
    const std::string files = test::ListingOf(data::kDataFiles);
    const data::CommandContext context{zanmo.path(), [](const Text&) {}};
    const auto run = [&] {
      return c.restore ? data::RestoreBackup(context) : data::InitializeHoldings(context, 0);
    };
    {
      // Another program that lets nobody else in, as an editor may.
      const Handle other(CreateFileA((zanmo / c.held).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(other.valid());
      try {
        run();
        ADD_FAILURE() << "no error";
      } catch (const Error& error) {
        // Another program has it open, whichever file it is and whatever
        // the system's own word for it was.
        const std::string held =
            J("Zanmo がファイルを開いているようです。Zanmo を閉じてからやり直してください");
        if (c.read_error) {
          EXPECT_EQ(error.what(), held);
          EXPECT_EQ(error.file(), encoding::PathToText(zanmo / c.held));
        } else {
          EXPECT_EQ(error.what(),
                    encoding::PathToText(zanmo / c.held) + J(" に書き込めません\n") + held);
        }
      }
      // Nothing of the replacement is left, the system's temporary files
      // (rf*.tmp) included, and no earlier state was kept.
      EXPECT_EQ(ListedBesideHistory(zanmo), files);
      EXPECT_EQ(test::KeptStates(zanmo.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(test::ReadBytes(zanmo / "OwnMaterial.org"), "[before]\r\n");
    EXPECT_EQ(run(), Outcome::kFinished) << "once the file is let go";
    EXPECT_EQ(test::ListFolder(zanmo.path()), test::WithHistory(files));
    EXPECT_EQ(test::KeptStates(zanmo.path()), std::vector<std::string>{"[before]\r\n"});
  }
}

// An undo that finds a file held open writes nothing, says which file the
// other program holds, and offers itself again; once the file is let go, it
// undoes.
TEST(Win32Held, AnUndoIsOfferedAgainUntilTheFileIsLetGo) {
  struct Case {
    const char* rule;
    const char* held;
    DWORD share;  // what the other program lets others do
    std::string_view notice;
  };
  const Case cases[] = {
      {"OwnMaterial.ini held, nobody else let in", "OwnMaterial.ini", 0, texts::kNoticeUndoHeld},
      {"OwnMaterial.ini held, others may only read it", "OwnMaterial.ini", FILE_SHARE_READ,
       texts::kNoticeUndoHeld},
      {"OwnMaterial.org held, nobody else let in", "OwnMaterial.org", 0,
       texts::kNoticeUndoHeldBackup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    LayZanmo(zanmo, kAnsiHoldings);
    std::vector<Text> notices;
    std::optional<data::Written> offered;
    data::CommandContext context{zanmo.path(),
                                 [&notices](const Text& text) { notices.push_back(text); }};
    context.written = [&offered](const data::Written& written) { offered = written; };
    ASSERT_EQ(data::InitializeHoldings(context, 0), Outcome::kFinished);
    ASSERT_TRUE(offered);
    const data::Written left = *offered;
    const std::optional<std::string> ini = test::ReadBytes(zanmo / "OwnMaterial.ini");
    const std::optional<std::string> org = test::ReadBytes(zanmo / "OwnMaterial.org");
    const std::string files = test::ListFolder(zanmo.path());
    notices.clear();
    offered.reset();
    {
      const Handle other(CreateFileA((zanmo / c.held).c_str(), GENERIC_READ, c.share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(other.valid());
      EXPECT_EQ(data::UndoCommand(context, left), Outcome::kStopped);
      EXPECT_EQ(notices, std::vector<Text>{Text(c.notice)});
      EXPECT_EQ(offered, left) << "not offered again";
    }
    EXPECT_EQ(test::ReadBytes(zanmo / "OwnMaterial.ini"), ini);
    EXPECT_EQ(test::ReadBytes(zanmo / "OwnMaterial.org"), org);
    EXPECT_EQ(test::ListFolder(zanmo.path()), files);
    notices.clear();
    offered.reset();
    EXPECT_EQ(data::UndoCommand(context, left), Outcome::kFinished) << "once the file is let go";
    EXPECT_EQ(notices, std::vector<Text>{Text(texts::kNoticeUndoDone)});
    EXPECT_FALSE(offered);
    EXPECT_EQ(test::ReadBytes(zanmo / "OwnMaterial.ini"), org);
  }
}

// The folder at path as Wine shows it through its Z: drive, which is the
// Unix root: another volume to the program than the drive path was given
// on. Nothing where the program does not run under Wine.
std::optional<std::string> ThroughTheUnixRoot(const std::string& path) {
  if (!test::UnderWine()) return std::nullopt;
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) return std::nullopt;
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(found));
  char* name = unix_name(encoding::Utf8ToWide(path).c_str());
  if (name == nullptr) return std::nullopt;
  std::string spelt = "Z:" + std::string(name);
  HeapFree(GetProcessHeap(), 0, name);
  std::replace(spelt.begin(), spelt.end(), '/', '\\');
  return spelt;
}

// Two commands at once on one folder, the second by another spelling of its
// path: it waits for the lock the first holds while it writes, and stopped
// while it waits, it writes nothing; the first's writes are all there.
TEST(Win32FolderLock, ACommandOnAnotherSpellingOfTheFolderWaitsForTheOneWriting) {
  // What the first command leaves where nothing comes in its way.
  TempFolder twin;
  LayZanmo(twin, kAnsiHoldings);
  ASSERT_EQ(data::InitializeHoldings({twin.path(), [](const Text&) {}}, 1), Outcome::kFinished);
  const std::optional<std::string> initialised = test::ReadBytes(twin / kIni);
  ASSERT_NE(initialised, kAnsiHoldings);

  struct Case {
    const char* rule;
    std::optional<std::string> (*spell)(const std::string& folder);
    bool only_under_wine = false;
  };
  const Case cases[] = {
      {"the path as given",
       [](const std::string& folder) -> std::optional<std::string> { return folder; }},
      {"in upper case",
       [](const std::string& folder) -> std::optional<std::string> {
         std::string upper = folder;
         std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
           return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         });
         return upper;
       }},
      {"by its short name",
       [](const std::string& folder) -> std::optional<std::string> {
         char short_name[MAX_PATH];
         const DWORD n = GetShortPathNameA(folder.c_str(), short_name, MAX_PATH);
         if (n == 0 || n >= MAX_PATH) return std::nullopt;
         return std::string(short_name, n);
       }},
      {"in the \\\\?\\ form",
       [](const std::string& folder) -> std::optional<std::string> { return "\\\\?\\" + folder; }},
      {"through Wine's Z: drive", ThroughTheUnixRoot, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    LayZanmo(zanmo, kAnsiHoldings);
    const std::optional<std::string> spelt = c.spell(zanmo.path());
    if (!spelt) {
      ASSERT_TRUE(c.only_under_wine && !test::UnderWine()) << "no such spelling";
      continue;
    }
    SCOPED_TRACE(*spelt);
    if (&c != &cases[0]) {
      ASSERT_NE(*spelt, zanmo.path()) << "the same spelling";
    }

    std::vector<Text> second_notices;
    std::optional<Outcome> second;
    bool second_waited = false;
    bool started = false;
    data::CommandContext first{zanmo.path(), [](const Text&) {}};
    first.step = [&](Step step) {
      if (step != Step::kBeforePublish || started) return;
      started = true;
      // The second command, on a thread of its own, as another process: told
      // that it waits, it is asked to stop.
      std::stop_source stop;
      std::promise<void> waiting;
      data::CommandContext other{*spelt,
                                 [&](const Text& notice) { second_notices.push_back(notice); }};
      other.stop = stop.get_token();
      other.waiting = [&] {
        second_waited = true;
        waiting.set_value();
      };
      std::future<Outcome> outcome = std::async(std::launch::async, [&other] {
        try {
          return data::InitializeHoldings(other, 1);
        } catch (const Stopped&) {
          return Outcome::kStopped;
        }
      });
      std::future<void> told = waiting.get_future();
      if (told.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        EXPECT_EQ(test::ReadBytes(zanmo / kIni), kAnsiHoldings) << "written meanwhile";
        stop.request_stop();
      }
      second = outcome.get();
    };
    EXPECT_EQ(data::InitializeHoldings(first, 1), Outcome::kFinished);
    ASSERT_TRUE(started);
    EXPECT_TRUE(second_waited) << "the second command did not wait";
    EXPECT_EQ(second, Outcome::kStopped);
    EXPECT_TRUE(second_notices.empty());
    EXPECT_EQ(test::ReadBytes(zanmo / kIni), initialised);
    EXPECT_EQ(test::ReadBytes(zanmo / kOrgName), kAnsiHoldings);
    EXPECT_EQ(test::ListFolder(zanmo.path()), test::ListingOf(data::kLeftNames));
  }
}

// The whole content of a file, read through the seam.
std::string ReadThroughSeam(const Path& path) {
  InputFile file(path);
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  return bytes;
}

// Paths past the old limit of 260 characters: the file functions take them
// in the \\?\ form, the profile functions by the folders' short names; where
// even those leave the path too long, the error says so.
TEST(Win32LongPath, ProfileFilesInAFolderPathOfMoreThan340Characters) {
  TempFolder top;
  std::string folder = top.path();
  for (const char part : {'a', 'b', 'c', 'd'}) {
    folder += std::string(80, part) + "\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + encoding::Utf8ToWide(folder)).c_str(), nullptr));
  }
  ASSERT_GT(folder.size(), 340u);
  // So deep that even its short names (8.3 characters a folder) pass the
  // limit.
  std::string deep = folder;
  for (int level = 0; level < 32; ++level) {
    deep += std::string(80, 'e') + "\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + encoding::Utf8ToWide(deep)).c_str(), nullptr));
  }
  const std::string value = J("幹の値");
  {
    data::PendingWrites writes("s");
    writes.Add("k", value);
    Folder top_folder(top.path());
    data::WriteProfileStrings(top_folder, "short.ini", writes);
  }
  const std::string expected = ReadThroughSeam(top / "short.ini");

  struct Case {
    const char* rule;
    std::string file;
    bool too_long;
  };
  const Case cases[] = {
      {"OwnMaterial.ini in it", folder + "OwnMaterial.ini", false},
      {"a folder whose short names pass the limit", deep + "OwnMaterial.ini", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    if (c.too_long) {
      try {
        {
          data::PendingWrites writes("s");
          writes.Add("k", value);
          InFolder at(c.file);
          data::WriteProfileStrings(at.folder, at.name, writes);
        }
        ADD_FAILURE() << "no error";
      } catch (const Error& error) {
        EXPECT_EQ(error.what(), encoding::PathToText(c.file) + J(" のパスが長すぎます"));
      }
      continue;
    }
    {
      data::PendingWrites writes("s");
      writes.Add("k", value);
      InFolder at(c.file);
      data::WriteProfileStrings(at.folder, at.name, writes);
    }
    EXPECT_EQ(Get(c.file, "s", "k", ""), value);
    EXPECT_EQ(ReadThroughSeam(c.file), expected);
    EXPECT_TRUE(data::IsExistingFile(c.file));
    ASSERT_TRUE(Copy(c.file, folder + "OwnMaterial.org"));
    EXPECT_EQ(ReadThroughSeam(folder + "OwnMaterial.org"), expected);
  }
}

// A folder under top, length characters long from top's short form on, in
// names of 8 letters at most, so that it is its own short form; ends with a
// separator.
std::string ShortNamedFolder(const TempFolder& top, std::size_t length) {
  wchar_t short_top[MAX_PATH];
  const DWORD n =
      GetShortPathNameW(encoding::Utf8ToWide(top.path()).c_str(), short_top, MAX_PATH);
  EXPECT_TRUE(n > 0 && n < MAX_PATH);
  std::string folder = encoding::WideToUtf8(std::wstring_view(short_top, n));
  folder.pop_back();  // its last separator
  const char part = static_cast<char>('a' + length % 26);
  while (folder.size() < length) {
    const std::size_t left = length - folder.size();
    folder += "\\" + std::string(left > 10 ? 8 : left == 10 ? 4 : left - 1, part);
    EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + encoding::Utf8ToWide(folder)).c_str(), nullptr));
  }
  EXPECT_EQ(folder.size(), length);
  return folder + "\\";
}

// Where OwnMaterial.ini's own path is short enough but the working copy
// beside it, whose name is longer (at least 26 characters), passes the limit
// (a folder of 236 to 244 characters without other short names), the change
// is refused in the same words as a path too long, naming the data file,
// not as an I/O error, and nothing is written.
TEST(Win32LongPath, ASideFilePastTheLimitIsAPathTooLong) {
  for (const std::size_t length : {236U, 244U}) {
    SCOPED_TRACE(length);
    TempFolder top;
    const std::string folder = ShortNamedFolder(top, length);
    const std::string at = "\\\\?\\" + folder;
    WriteBytes(at + "SaveData.ini", J("[キャラクタ名]\r\n1=表示\r\n"));
    WriteBytes(at + kIni, kAnsiHoldings);
    const data::CommandContext context{folder, [](const Text&) {}};
    try {
      data::InitializeHoldings(context, 0);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      // The side file of either file may be the first one past the limit:
      // that of the backup, written first, or that of the edit.
      const std::string said = error.what();
      EXPECT_TRUE(said == encoding::PathToText(folder + kIni) + J(" のパスが長すぎます") ||
                  said == encoding::PathToText(folder + kOrgName) + J(" のパスが長すぎます"))
          << said;
    }
    EXPECT_EQ(test::ReadBytes(at + kIni), kAnsiHoldings);
    EXPECT_FALSE(test::ReadBytes(at + kOrgName));
  }
}

// A folder of names of 8 letters or fewer is its own short form: where its
// path is 245 to 259 characters long, the path of OwnMaterial.ini in it
// passes the limit of the profile functions however it is spelt (and that
// of SaveData.ini from 247 characters on). A command that needs such a file
// ends with an error naming it, and nothing is written, the backup
// included.
TEST(Win32LongPath, AFolderOf83NamesNearTheLimitIsAnErrorForEveryCommand) {
  TempFolder top;
  const std::string kinds = J("[キャラクタ名]\r\n1=表示\r\n");
  struct Case {
    std::size_t length;
    bool names_too_long;
  };
  for (const Case& c : {Case{245, false}, Case{247, true}, Case{259, true}}) {
    const std::size_t length = c.length;
    SCOPED_TRACE(length);
    const std::string folder = ShortNamedFolder(top, length);
    wchar_t shortest[2 * MAX_PATH];
    const std::wstring wide = L"\\\\?\\" + encoding::Utf8ToWide(folder);
    ASSERT_EQ(GetShortPathNameW(wide.c_str(), shortest, 2 * MAX_PATH), wide.size()) << "shorter";
    const std::string at = "\\\\?\\" + folder;
    WriteBytes(at + "SaveData.ini", kinds);
    WriteBytes(at + kIni, kAnsiHoldings);
    TempFolder outside;
    const std::string qurno = QurnoOfEveryMaterial(outside);

    const std::vector<std::string> commands = {"names", "show 1", "init 1",
                                               "convert 1 \"" + qurno + "\""};
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const std::optional<Conversion> run = StartCli(folder, command);
      ASSERT_TRUE(run) << "cannot start " << QZ_CLI;
      EXPECT_EQ(WaitForExit(*run), command == "names" && !c.names_too_long ? 0u : 2u);
    }
    const data::CommandContext context{folder, [](const Text&) {}};
    for (const auto& [file, read] : {
             std::pair{"SaveData.ini",
                       +[](const data::CommandContext& command) {
                         data::CharacterNamesIn(command.tool_folder);
                       }},
             std::pair{kIni,
                       +[](const data::CommandContext& command) {
                         std::array<Text, data::kMaterialKeyCount> counts;
                         data::ReadHoldings(command, 0, &counts);
                       }},
         }) {
      SCOPED_TRACE(file);
      if (file == std::string_view("SaveData.ini") && !c.names_too_long) {
        EXPECT_NO_THROW(read(context));
        continue;
      }
      try {
        read(context);
        ADD_FAILURE() << "read as if it were there";
      } catch (const Error& error) {
        // The words a write of it has.
        EXPECT_EQ(error.what(), encoding::PathToText(folder + file) + J(" のパスが長すぎます"));
      }
    }
    try {
      data::InitializeHoldings(context, 0);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), encoding::PathToText(folder + kOrgName) + J(" のパスが長すぎます"));
    }
    EXPECT_EQ(test::ReadBytes(at + kIni), kAnsiHoldings);
    EXPECT_EQ(GetFileAttributesW((wide + encoding::Utf8ToWide(kOrgName)).c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(SideFiles(folder), 0u);
  }
}

// A failed write says why, in the system's terms: a file that another
// program (Zanmo, most likely) holds open without sharing it is a sharing
// violation for every way of writing it; a read-only one, a folder in its
// place and a missing folder are their own causes.
TEST(Win32Writes, AFailedWriteSaysWhy) {
  TempFolder zanmo;
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  WriteBytes(ini, "[s]\r\nk=1\r\n");
  WriteBytes(org, "[old]\r\n");
  {
    const Handle held(CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    const auto edited = [&] {
      Edit edit_at(ini);
      ProfileEdit& edit = edit_at.edit;
      const WriteResult put = edit.Put("s", "k", "2");
      return put ? edit.Publish() : put;
    };
    const struct {
      const char* how;
      WriteResult result;
    } held_open[] = {
        {"PutProfileValue", Put(ini, "s", "k", "2")},
        {"ProfileEdit", edited()},
        {"a backup of it", Copy(ini, org)},
        {"ReplaceWithCopy onto it", Restore(org, ini)},
        // export --force onto a file another program holds
        {"PlaceNewFile replacing it", PlaceNewFile(ini, "x", TakenName::kReplace)},
    };
    for (const auto& c : held_open) {
      SCOPED_TRACE(c.how);
      EXPECT_FALSE(c.result);
      EXPECT_EQ(c.result.cause(), FileErrorKind::kSharingViolation) << c.result.system_code();
      EXPECT_EQ(WriteFailureCause(c.result),
                J("Zanmo がファイルを開いているようです。Zanmo を閉じてからやり直してください"));
    }
  }
  EXPECT_EQ(test::ReadBytes(ini), "[s]\r\nk=1\r\n");
  EXPECT_EQ(test::ReadBytes(org), "[old]\r\n");

  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Replaceable(ini).cause(), FileErrorKind::kAccessDenied);
  EXPECT_EQ(Restore(org, ini).cause(), FileErrorKind::kAccessDenied);
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(DeleteFileA(org.c_str()));
  ASSERT_TRUE(CreateDirectoryA(org.c_str(), nullptr));
  EXPECT_EQ(Copy(ini, org).cause(), FileErrorKind::kNotRegularFile);
  EXPECT_EQ(Put(zanmo / "missing\\p.ini", "s", "k", "v").cause(), FileErrorKind::kFolderNotFound);
}

// OwnMaterial.ini of at least size bytes: the seven holdings sections, and
// a memo section that makes up the rest.
std::string LargeOwnMaterial(std::size_t size) {
  std::string ini;
  for (int slot = 1; slot <= 7; ++slot) {
    ini += J("[キャラ別所持数") + std::to_string(slot) + "]\r\n";
    for (int key = 0; key < 59; key += 2) {
      ini += std::to_string(key) + "=" + std::to_string(slot * key) + "\r\n";
    }
  }
  ini += J("[メモ]\r\n");
  for (int line = 0; ini.size() < size; ++line) {
    ini += "m" + std::to_string(line) + "=" + std::string(60, 'x') + "\r\n";
  }
  return ini;
}

TEST(Win32Kill, AConversionKilledAtAnyMomentLeavesTheCharacterBeforeOrAfter) {
  TempFolder outside;
  const std::string qurno = QurnoOfEveryMaterial(outside);
  // Large enough for a run under Wine to last seconds: its profile
  // functions rewrite the whole file on each write.
  const std::string before = LargeOwnMaterial(256 << 10);
  const std::string old_backup = "[old]\r\n";

  TempFolder whole;
  LayZanmo(whole, before);
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Conversion> uninterrupted = StartConversion(whole, qurno);
  ASSERT_TRUE(uninterrupted) << "cannot start " << QZ_CLI;
  ASSERT_EQ(WaitForExit(*uninterrupted), 0u);
  const auto run = std::chrono::steady_clock::now() - start;
  const std::string after = test::ReadBytes(uninterrupted->ini).value_or("");
  ASSERT_NE(after, before);

  // The moments: while the copy is being edited, spread over a whole run,
  // and once the run has ended by itself (so that the checks are seen to
  // take the state after it).
  constexpr double kWhileEditing = -1;
  constexpr double kAtItsEnd = 99;
  const double moments[] = {kWhileEditing, 0, 0.2, 0.4, 0.6, 0.8, 0.9, 1.0, kAtItsEnd};
  int befores = 0;
  int afters = 0;
  // What kills left beside the files, each cleared by a next command once.
  std::set<std::string> leftovers;
  for (const double moment : moments) {
    SCOPED_TRACE(moment == kWhileEditing ? std::string("while editing")
                 : moment == kAtItsEnd   ? std::string("at its end")
                                         : "at " + std::to_string(moment) + " of a run");
    TempFolder zanmo;
    LayZanmo(zanmo, before);
    WriteBytes(zanmo / "OwnMaterial.org", old_backup);
    const std::optional<Conversion> conversion = StartConversion(zanmo, qurno);
    ASSERT_TRUE(conversion);
    if (moment == kWhileEditing) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (SideFiles(zanmo.path()) < 2 &&
             WaitForSingleObject(conversion->process.hProcess, 0) == WAIT_TIMEOUT &&
             std::chrono::steady_clock::now() < deadline) {
      }
      EXPECT_EQ(SideFiles(zanmo.path()), 2u) << "no copy was edited";
    } else if (moment == kAtItsEnd) {
      WaitForSingleObject(conversion->process.hProcess, 60000);
    } else {
      Sleep(static_cast<DWORD>(std::chrono::duration<double, std::milli>(run).count() * moment));
    }
    TerminateProcess(conversion->process.hProcess, 9);
    WaitForExit(*conversion);

    const std::optional<std::string> ini = test::ReadBytes(zanmo / kIni);
    EXPECT_TRUE(ini == before || ini == after) << "a character half converted";
    const std::optional<std::string> org = test::ReadBytes(zanmo / "OwnMaterial.org");
    if (moment == kWhileEditing) {
      EXPECT_EQ(ini, before) << "written while the copy was edited";
      EXPECT_EQ(org, old_backup) << "the backup replaced while the copy was edited";
    }
    befores += ini == before;
    afters += ini == after;
    EXPECT_TRUE(org == old_backup || org == before) << "OwnMaterial.org is not whole";
    // The old backup is in its place or kept whole, never neither.
    const std::vector<std::string> kept = test::KeptStates(zanmo.path());
    if (org != old_backup || !kept.empty()) {
      EXPECT_EQ(kept, std::vector<std::string>{old_backup});
    }
    if (ini == after) {
      EXPECT_EQ(org, before) << "converted without a backup";
    }

    // What the kill left beside the files is the copies, removed by the
    // next command.
    const std::string files = test::ListingOf(data::kDataFiles);
    const std::string listed = ListedBesideHistory(zanmo);
    if (listed != files && leftovers.insert(listed).second) {
      std::istringstream names(listed);
      for (std::string name; names >> name;) {
        EXPECT_TRUE(files.find(name) != std::string::npos || name.starts_with(kSidePrefix)) << name;
      }
      const std::optional<Conversion> next = StartConversion(zanmo, qurno);
      ASSERT_TRUE(next);
      EXPECT_EQ(WaitForExit(*next), 0u);
      EXPECT_EQ(test::ReadBytes(zanmo / kIni), after);
      EXPECT_EQ(ListedBesideHistory(zanmo), files) << "left after the next command";
    }
  }
  std::printf("%zu kills over %.0f ms runs: %d before, %d after, leftovers of %zu kinds\n",
              std::size(moments), std::chrono::duration<double, std::milli>(run).count(), befores,
              afters, leftovers.size());
  EXPECT_GT(befores, 0) << "no kill landed before the end";
  EXPECT_GT(afters, 0) << "no run ended converted";
}

TEST(Win32HeldInterruptions, CtrlBreakDuringTheWritesTakesEffectWhenTheyAreDone) {
  TempFolder outside;
  const std::string qurno = QurnoOfEveryMaterial(outside);
  const std::string small = J("[キャラ別所持数1]\r\n0=1\r\n");

  TempFolder whole;
  LayZanmo(whole, small);
  const std::optional<Conversion> uninterrupted = StartConversion(whole, qurno);
  ASSERT_TRUE(uninterrupted) << "cannot start " << QZ_CLI;
  ASSERT_EQ(WaitForExit(*uninterrupted), 0u);
  const std::optional<std::string> converted = test::ReadBytes(uninterrupted->ini);

  TempFolder zanmo;
  LayZanmo(zanmo, small);
  const std::optional<Conversion> conversion = StartConversion(zanmo, qurno);
  ASSERT_TRUE(conversion);
  // In the middle of the writes: the backup is made and the copy is being
  // edited.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SideFiles(zanmo.path()) < 2 &&
         WaitForSingleObject(conversion->process.hProcess, 0) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < deadline) {
  }
  const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, conversion->process.dwProcessId);
  const DWORD status = WaitForExit(*conversion);
  // Wine (8) sends no console events to a process group.
  if (!sent) GTEST_SKIP() << "no console events here (" << GetLastError() << ")";
  EXPECT_EQ(status, 0xC000013Au) << "ended otherwise than by Ctrl+Break";
  EXPECT_EQ(test::ReadBytes(conversion->ini), converted) << "not fully converted";
}

}  // namespace
}  // namespace qz::platform
