// Broken, hostile and strange input through the real command-line
// companion: every case ends in its message or error within the time limit,
// never in a crash or a hang, and OwnMaterial.ini is never damaged: either
// unchanged or changed only in the slot's section as the command says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "cli_process.h"
#include "common/file_error.h"
#include "common/texts.h"
#include "convert/log_reader.h"
#include "data/profile.h"
#include "front/form_logic.h"
#include "front/full_stop.h"
#include "front/runner.h"
#include "platform/ini_engine.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Random lines built from what the reader and the profile engine treat
// specially, and from pieces of catalogue names.
std::string RandomTokens(std::size_t count, unsigned seed) {
  const std::string tokens[] = {"\r",
                                "\n",
                                "\r\n",
                                "\x1A",
                                std::string(1, '\0'),
                                ",",
                                " ",
                                "\t",
                                "\x81",
                                "\x83\x5C",
                                J("幹"),
                                J("炭"),
                                J("黒"),
                                J("：Sグレード"),
                                J("クリスタル"),
                                "12",
                                "=",
                                "[",
                                "]",
                                ";"};
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += tokens[random() % std::size(tokens)];
  return text;
}

// The file's text in code page 932: a Unicode file's units converted, any
// other file as it is.
std::string AsCp932(std::string_view file) {
  if (!file.starts_with("\xFF\xFE")) return std::string(file);
  std::u16string units;
  for (std::size_t pos = 2; pos + 1 < file.size(); pos += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(file[pos]) |
                                   static_cast<unsigned char>(file[pos + 1]) << 8);
  }
  return encoding::Utf16ToCp932(units);
}

class BadInputTest : public ::testing::Test {
 protected:
  void Lay(const std::string& ini) {
    for (const auto& entry : std::filesystem::directory_iterator(zanmo_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    WriteBytes(zanmo_ / "SaveData.ini", SaveDataIni());
    if (!ini.empty()) WriteBytes(ini_, ini);
    WriteBytes(org_, kLastGoodBackup);
  }

  CliResult Convert(const std::string& qurno) {
    return RunCli({"--folder", zanmo_.path(), "convert", std::to_string(kSlot), qurno},
                  {.timeout = std::chrono::seconds(60), .file_size = std::nullopt});
  }

  // The value of a key in the slot's section of an ini file, read by the
  // profile engine.
  static std::optional<std::string> SlotValue(const std::string& ini, int key) {
    return ini::ReadValue(ini, SlotSection(), std::to_string(key));
  }

  // Checks that the files are as they were.
  void ExpectUnchanged(const std::string& ini) {
    EXPECT_EQ(ReadBytes(ini_), ini) << "OwnMaterial.ini changed";
    EXPECT_EQ(ReadBytes(org_), kLastGoodBackup) << "OwnMaterial.org changed";
  }

  static constexpr std::string_view kLastGoodBackup = "[last good backup]\r\n";
  TempFolder zanmo_{MemoryFolder()};
  TempFolder outside_{MemoryFolder()};
  const std::string ini_ = zanmo_ / "OwnMaterial.ini";
  const std::string org_ = zanmo_ / "OwnMaterial.org";
  const std::string original_ = RealisticOwnMaterial();
};

TEST_F(BadInputTest, StrangeQurnoFilesEndInTheirMessageAndNeverDamageTheData) {
  const std::string file = outside_ / "qurno.txt";
  const std::string fifo = outside_ / "fifo";
  const std::string zeros_2mb(2 << 20, '\0');
  const std::string count_of_24mb(24 << 20, '7');
  struct Case {
    const char* rule;
    std::function<std::string()> make;  // lays the file out; returns the path to convert
    int status;
    Text message;                       // the line on stdout (status 0) or stderr (2)
    std::map<int, std::string> values;  // what keys of the slot hold afterwards (status 0)
  };
  const auto contents = [&](std::string bytes) {
    return [&file, bytes] {
      WriteBytes(file, bytes);
      return file;
    };
  };
  const auto path = [](std::string p) { return [p] { return p; }; };
  const Text done(texts::kNoticeConvertDone);
  const Text denied(texts::kErrorAccessDenied);

  const Case cases[] = {
      {"random bytes convert nothing", contents(RandomBytes(1 << 20, 1)), 0, done, {{0, "0"}}},
      {"random special bytes and name pieces", contents(RandomTokens(200000, 2)), 0, done, {}},
      {"a 32 MB line comes before a known one",
       contents(std::string(32 << 20, 'x') + "\n" + J("幹,5\r\n")),
       0,
       done,
       {{0, "5"}}},
      {"a 24 MB count is written whole",
       contents(J("幹,") + count_of_24mb),
       0,
       done,
       {{0, count_of_24mb}, {1, "0"}}},
      {"zero bytes everywhere", contents(zeros_2mb), 0, done, {{0, "0"}, {58, "0"}}},
      {"a zero byte cuts the count",
       contents(J("幹,1") + zeros_2mb + J("2\r\n糸,\0\r\n")),
       0,
       done,
       {{0, "1"}, {1, ""}}},
      {"invalid code page 932 is just bytes",
       contents("\x81,5\r\n" + J("幹") + "\x81,6\r\n" + J("糸,") + "\x81 \r\n\xFF\xFE\xFD,7"),
       0,
       done,
       {{0, "0"}, {1, "\x81"}}},
      {"a UTF-16 file is read as its code page 932 form",
       contents(U16("幹,5\r\n糸,6\r\n")),
       0,
       done,
       {{0, "5"}, {1, "6"}}},
      {"a folder is refused, named as a folder", path(outside_.path()), 2,
       FileErrorMessage(FileErrorKind::kIsFolder, 0), {}},
      {"a device that never ends is refused", path("/dev/zero"), 2, denied, {}},
      {"an empty device is refused", path("/dev/null"), 2, denied, {}},
      {"a file whose size says 0 is read to its end", path("/proc/self/status"), 0, done, {}},
      {"a file that fails on its first read",
       path("/proc/self/mem"),
       2,
       FillIn(texts::kErrorIo, "5"),
       {}},
      {"a loop of symbolic links",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_symlink(file, file);
         return file;
       },
       2,
       FillIn(texts::kErrorIo, "40"),
       {}},
      {"a name too long for the system",
       path(outside_.path() + std::string(300, 'n')),
       2,
       FillIn(texts::kErrorIo, "36"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay(original_);
    std::filesystem::remove(file);
    const std::string qurno = c.make();
    const CliResult result = Convert(qurno);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status) << result.err;
    // An error about the Qurno file names it first.
    EXPECT_EQ(c.status == 0 ? result.out : result.err,
              c.status == 0 ? NoticeLine(c.message) : qurno + ": " + ErrorLine(c.message));
    if (c.status != 0) {
      ExpectUnchanged(original_);
      continue;
    }
    EXPECT_EQ(ReadBytes(org_), original_);
    const std::string after = ReadBytes(ini_).value_or("");
    EXPECT_EQ(OutsideSlotSection(after), OutsideSlotSection(original_));
    for (int key = 0; key < 59; ++key) EXPECT_TRUE(SlotValue(after, key)) << "key " << key;
    for (const auto& [key, value] : c.values) {
      EXPECT_EQ(SlotValue(after, key), value) << "key " << key;
    }
  }
}

// A pipe is read like a file until its writer closes it; the writer here
// waits (without blocking for ever) until the command opens the pipe. A
// pipe cannot be read twice, so one in UTF-8 that the first 64 KiB do not
// settle is handed on while it is plain ASCII, and kept in a temporary file
// from its first other byte on.
TEST_F(BadInputTest, APipeIsReadUntilItsWriterClosesIt) {
  const std::string fifo = outside_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string ascii_lines;
  while (ascii_lines.size() < 100000) ascii_lines += "padding,1\r\n";
  const struct {
    const char* rule;
    std::string lines;
  } cases[] = {
      {"code page 932", J("幹,5\r\nジェムストーン：Sグレード,9\r\n")},
      {"UTF-8 after 100 KB of ASCII", ascii_lines + "幹,5\r\nジェムストーン：Sグレード,9\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay(original_);
    std::thread writer([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      int fd;
      while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      for (const char ch : c.lines) {  // a byte at a time, so the reader sees many short reads
        if (::write(fd, &ch, 1) != 1) break;
      }
      ::close(fd);
    });
    const CliResult result = Convert(fifo);
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string after = ReadBytes(ini_).value_or("");
    EXPECT_EQ(SlotValue(after, 0), "5");
    EXPECT_EQ(SlotValue(after, 58), "9");
    EXPECT_EQ(SlotValue(after, 1), "0");
  }
}

// An endless pipe ends at the input limit (lowered here) with its own
// message, whatever its encoding; one that is plain ASCII, or settled as
// code page 932, is never kept in a temporary file: a temporary folder that
// does not exist is never asked for.
TEST_F(BadInputTest, AnEndlessPipeEndsAtTheInputLimitNotAtAFullDisk) {
  constexpr std::uint64_t kLimit = std::uint64_t{4} << 20;
  std::string ascii;
  while (ascii.size() < 100000) ascii += "padding,1\r\n";
  const struct {
    const char* rule;
    std::string head;
    std::string repeated;
    bool spools;
  } cases[] = {
      {"plain ASCII", "", "padding,1\r\n", false},
      {"code page 932 after 100 KB of ASCII", ascii, J("幹,1\r\n"), false},
      {"UTF-8 after 100 KB of ASCII", ascii, "幹,1\r\n", true},
  };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  const std::string missing = outside_ / "no-such-folder";
  const char* tmpdir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
  const std::string saved_tmpdir = tmpdir == nullptr ? "" : tmpdir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread reads it yet
    ::setenv("TMPDIR", c.spools ? outside_.path().c_str() : missing.c_str(), 1);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      std::string chunk = c.head;
      while (chunk.size() < 65536) chunk += c.repeated;
      if (::write(ends[1], chunk.data(), chunk.size()) < 0) return;
      chunk.clear();
      while (chunk.size() < 65536) chunk += c.repeated;
      // Until the reader has gone: then the pipe is broken (EPIPE).
      while (::write(ends[1], chunk.data(), chunk.size()) > 0) {
      }
    });
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    std::string message;
    std::string file;
    std::size_t lines = 0;
    try {
      convert::LogReader reader(path, platform::Readable::kFileOrPipe, {.input_limit = kLimit});
      Text line;
      for (; !reader.AtEnd() && lines < 10'000'000; ++lines) reader.NextLine(&line);
    } catch (const Error& error) {
      message = error.what();
      file = error.file();
    }
    ::close(ends[0]);
    writer.join();
    ::close(ends[1]);
    EXPECT_EQ(message, texts::kErrorQurnoTooLarge);
    EXPECT_EQ(file, path);
    if (c.spools) {
      // Looked through up to the limit: only the ASCII before it was handed on.
      EXPECT_LE(lines, c.head.size() / 11);
    } else {
      // Handed on up to the limit, and no more than fits in it.
      EXPECT_GT(lines, kLimit / 16);
      EXPECT_LT(lines, kLimit / 5);
    }
  }
  // NOLINTBEGIN(concurrency-mt-unsafe)
  if (tmpdir == nullptr) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  }
  // NOLINTEND(concurrency-mt-unsafe)
  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(BadInputTest, StrangeDataFilesEndInTheirMessageAndKeepWhatTheToolDoesNotWrite) {
  const std::string qurno = outside_ / "qurno.txt";
  WriteBytes(qurno, J("幹,5\r\n"));
  const std::string huge_line = J("[メモ]\r\n;") + std::string(20 << 20, 'm') + "\r\n";
  std::string zeroed_slot = "[" + SlotSection() + "]\r\n";
  for (int key = 0; key < 58; ++key) zeroed_slot += std::to_string(key) + "=0\r\n";
  struct Case {
    const char* rule;
    std::string ini;
    int status;
    Text message;
    bool appends_the_section;  // the slot's section is new, at the end
  };
  const Case cases[] = {
      {"random bytes", RandomBytes(256 << 10, 3), 0, Text(texts::kNoticeConvertDone), true},
      {"zero bytes", std::string(64 << 10, '\0'), 0, Text(texts::kNoticeConvertDone), true},
      {"random special bytes and name pieces", RandomTokens(20000, 4), 0,
       Text(texts::kNoticeConvertDone), false},
      {"invalid code page 932 around the section",
       "[\x81]\r\n\x81=\x81\r\n[" + SlotSection() + "]\r\n0=1\r\n[\x82]\r\nx=\xFF\r\n", 0,
       Text(texts::kNoticeConvertDone), false},
      {"a 20 MB line", huge_line + zeroed_slot + J("[後]\r\nx=1\r\n"), 0,
       Text(texts::kNoticeConvertDone), false},
      {"a Unicode file stays Unicode",
       U16("[前]\r\n; 한\r\nx=1\r\n[キャラ別所持数3]\r\n0=1\r\n\r\n[後]\r\ny=2"), 0,
       Text(texts::kNoticeConvertDone), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay(c.ini);
    const CliResult result = Convert(qurno);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(c.status == 0 ? result.out : result.err,
              c.status == 0 ? NoticeLine(c.message) : ErrorLine(c.message));
    EXPECT_EQ(ReadBytes(org_), c.ini) << "the backup is not the file before the command";
    const std::string after = ReadBytes(ini_).value_or("");
    if (c.status != 0) {
      EXPECT_EQ(after, c.ini);
    } else if (c.appends_the_section) {
      EXPECT_EQ(after.substr(0, c.ini.size()), c.ini);
      EXPECT_EQ(SlotValue(after, 0), "5");
    } else {
      EXPECT_EQ(after.substr(0, 2), c.ini.substr(0, 2)) << "a Unicode file is one no more";
      EXPECT_EQ(OutsideSlotSection(AsCp932(after)), OutsideSlotSection(AsCp932(c.ini)));
      EXPECT_EQ(SlotValue(after, 0), "5");
    }
    EXPECT_EQ(ListFolder(zanmo_.path()), ListingOf(data::kLeftNames));
  }

  SCOPED_TRACE("a folder named OwnMaterial.ini");
  Lay("");
  std::filesystem::create_directory(ini_);
  const CliResult result = Convert(qurno);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, NoticeLine(texts::kNoticeOwnMaterialMissing));
  EXPECT_EQ(ReadBytes(org_), kLastGoodBackup);
}

// The window takes only a regular file as the Qurno file: a pipe or a
// device, typed or dropped, gets its error box at once (the command line
// alone reads pipes), and nothing is written. Each conversion runs in a
// child process, so that one that waited would be seen and ended.
TEST_F(BadInputTest, TheWindowRefusesAPipeOrADeviceAsTheQurnoFileAtOnce) {
  const std::string fifo = outside_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = outside_ / "zero.txt";
  std::filesystem::create_symlink("/dev/zero", zero);
  const Text refused = front::WithFullStop(FileErrorMessage(FileErrorKind::kAccessDenied, 0));
  for (const std::string& path : {fifo, zero, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    Lay(original_);
    const pid_t child = ::fork();
    if (child == 0) {
      const front::FormLogic logic(zanmo_.path(), [](const Text&) {});
      const front::RunResult result =
          front::ResultOf([&] { return logic.Convert(kSlot - 1, path); });
      ::_exit(result.kind == front::RunResult::Kind::kFailed && result.error == refused ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the conversion waited";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no access denied error";
    ExpectUnchanged(original_);
  }
}

}  // namespace
}  // namespace qz::test
