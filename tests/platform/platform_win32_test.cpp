// What the Windows seam adds: the system's own error numbers for a file that
// cannot be opened, and the broken pipe that ends the data of a pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace qz::platform
