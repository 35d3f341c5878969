// What the Windows seam adds: the system's own error numbers for a file that
// cannot be opened, the broken pipe that ends the data of a pipe, and the
// named mutex that locks a folder, and Ctrl+Break held while a command
// writes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "platform/platform.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::platform {
namespace {

using test::J;
using test::TempFolder;
using test::WriteBytes;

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
      {"a folder is 5", folder.path(), FileErrorKind::kAccessDenied, 5,
       J("ファイルへのアクセスが拒否されました")},
      {"a file held open for writing is a sharing violation, 32", held, FileErrorKind::kOther, 32,
       J("I/O エラー (32)")},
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
  while (!reader.AtEnd()) lines.push_back(reader.NextLine());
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
bool taken_elsewhere = false;

TEST(Win32FolderLock, OneHolderPerFolderInAnyLetterCaseAndAnAbandonedLockIsTaken) {
  TempFolder folder;
  // A file of the same folder, spelt otherwise: upper case, without the
  // folder's last separator.
  std::string other = folder.path().substr(0, folder.path().size() - 1);
  std::transform(other.begin(), other.end(), other.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  other += "\\ownmaterial.INI";

  auto held = std::make_unique<FolderLock>(folder / "OwnMaterial.ini");
  ASSERT_TRUE(held->held());
  OnAnotherThread(
      [](const std::string& path) { taken_elsewhere = FolderLock(path, kShort).held(); }, other);
  EXPECT_FALSE(taken_elsewhere) << "two holders";
  held.reset();
  OnAnotherThread(
      [](const std::string& path) { taken_elsewhere = FolderLock(path, kShort).held(); }, other);
  EXPECT_TRUE(taken_elsewhere) << "not let go";

  // A thread that ends holding the lock, as a killed process does.
  OnAnotherThread([](const std::string& path) { new FolderLock(path); },
                  folder / "OwnMaterial.ini");
  EXPECT_TRUE(FolderLock(other, kShort).held()) << "an abandoned lock stays locked";

  TempFolder unrelated;
  EXPECT_TRUE(FolderLock(unrelated / "OwnMaterial.ini", kShort).held());
}

// The command-line companion converting every material into slot 1 of a
// fresh Zanmo folder, in a process group of its own (which Ctrl+Break
// reaches alone); nothing when it cannot be started.
struct Conversion {
  PROCESS_INFORMATION process{};
  std::string ini;
};

std::optional<Conversion> StartConversion(const TempFolder& zanmo, const std::string& qurno) {
  WriteBytes(zanmo / "SaveData.ini", J("[キャラクタ名]\r\n1=表示\r\n"));
  WriteBytes(zanmo / "OwnMaterial.ini", J("[キャラ別所持数1]\r\n0=1\r\n"));
  std::string cli = QZ_CLI;
  if (cli.starts_with("/")) cli = "Z:" + cli;  // a path of the Linux side, seen from Wine
  std::replace(cli.begin(), cli.end(), '/', '\\');
  // Without the folder's last backslash, which would escape the quote.
  const std::string folder = zanmo.path().substr(0, zanmo.path().size() - 1);
  std::string command = "\"" + cli + "\" --folder \"" + folder + "\" convert 1 \"" + qurno + "\"";
  Conversion conversion{{}, zanmo / "OwnMaterial.ini"};
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &conversion.process)) {
    return std::nullopt;
  }
  return conversion;
}

DWORD WaitForExit(const Conversion& conversion) {
  WaitForSingleObject(conversion.process.hProcess, 60000);
  DWORD status = 0;
  GetExitCodeProcess(conversion.process.hProcess, &status);
  CloseHandle(conversion.process.hProcess);
  CloseHandle(conversion.process.hThread);
  return status;
}

TEST(Win32HeldInterruptions, CtrlBreakDuringTheWritesTakesEffectWhenTheyAreDone) {
  TempFolder outside;
  const std::string qurno = outside / "qurno.txt";
  std::string lines;
  for (std::size_t key = 0; key < convert::kMaterialCatalogue.size(); ++key) {
    lines +=
        std::string(convert::kMaterialCatalogue[key]) + "," + std::to_string(100 + key) + "\r\n";
  }
  WriteBytes(qurno, lines);

  TempFolder whole;
  const std::optional<Conversion> uninterrupted = StartConversion(whole, qurno);
  ASSERT_TRUE(uninterrupted) << "cannot start " << QZ_CLI;
  ASSERT_EQ(WaitForExit(*uninterrupted), 0u);
  const std::optional<std::string> converted = test::ReadBytes(uninterrupted->ini);

  TempFolder zanmo;
  const std::optional<Conversion> conversion = StartConversion(zanmo, qurno);
  ASSERT_TRUE(conversion);
  // In the middle of the writes: the backup is made and a count is reset.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (test::ReadBytes(conversion->ini).value_or("").find("\n1=0") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    Sleep(1);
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
