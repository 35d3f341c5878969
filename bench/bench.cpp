// Timings of the tool's costly parts, each against its floor measured in the
// same run on the same machine, printed as ratios:
//  - reading a large Qurno file of unknown names through the reader (and
//    through the whole reading pass of the convert command), against plain
//    read() calls into a buffer; and the peak memory of doing so;
//  - one write unit on OwnMaterial.ini files of several sizes, against one
//    atomic replace of a file of that size (write a temporary file, flush it
//    to disk, rename it over the file);
//  - a whole conversion by the command-line companion, against the durable
//    floor of a command: two atomic replaces of a file of that size and one
//    flush of the folder; and the companion's peak memory.
//  - the command line's convert command on a large Qurno file of unknown
//    names, warnings included, against the reading pass alone.
//  - the command line's convert command on a Qurno file of 10 M lines that
//    all name a material, against read(); and its peak memory, which must
//    not grow with the lines (goal: under 64 MB).
//  - the command line's reading commands (show, diff, export) on the
//    realistic OwnMaterial.ini and on one of 40 MB, against cat of the same
//    file, each a process of its own.
//
// Usage: qz_bench [--quick] [--only counts|reads|conversion] [FOLDER]
// (FOLDER: where the files go; default: the temporary folder). --quick uses
// smaller files and fewer rounds; --only runs one benchmark alone. The Zanmo files are
// the realistic ones of the reliability tests.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "data/holdings.h"
#include "data/profile.h"
#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "text/encoding.h"
#include "zanmo_files.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kMB = 1 << 20;

// ---- measuring ----

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median times, in seconds, of rounds calls of floor and of ours, taken
// in turns so that a machine that slows down or speeds up meanwhile affects
// both alike. prepare runs untimed before each call of either.
struct Pair {
  double floor;
  double ours;
};

Pair Compare(
    int rounds, const std::function<void()>& floor, const std::function<void()>& ours,
    const std::function<void()>& prepare = [] {}) {
  std::vector<double> floors;
  std::vector<double> ourses;
  const auto time = [](const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  for (int i = 0; i < rounds; ++i) {
    prepare();
    floors.push_back(time(floor));
    prepare();
    ourses.push_back(time(ours));
  }
  return {Median(floors), Median(ourses)};
}

void PrintHeader(const char* title) {
  std::printf("\n%s\n%-46s %12s %12s %7s %6s\n", title, "", "floor", "ours", "ratio", "goal");
}

void PrintRow(const std::string& what, Pair times, std::optional<double> goal) {
  const double ratio = times.ours / times.floor;
  std::printf("%-46s %9.3f ms %9.3f ms %7.2f", what.c_str(), times.floor * 1e3, times.ours * 1e3,
              ratio);
  if (goal) std::printf(" %6.1f %s", *goal, ratio <= *goal ? "met" : "MISSED");
  std::printf("\n");
}

// ---- files ----

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A Qurno file of about size bytes whose names are all unknown: catalogue
// names with something added, as from a newer game version.
void WriteUnknownNames(const std::string& path, std::size_t size) {
  const std::string suffix = qz::encoding::Utf8ToCp932("の欠片");
  std::string chunk;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::size_t written = 0;
  for (unsigned line = 0; written < size; ++line) {
    chunk += std::string(qz::convert::kMaterialCatalogue[line % 59]) + suffix + "," +
             std::to_string(line % 10000) + "\r\n";
    if (chunk.size() > kMB) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
}

// ---- what is measured ----

std::size_t ReadPlain(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  static char buffer[64 * 1024];
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

// Every line through the reader, into one reused text (as the convert
// command reads), or into a new text each.
std::size_t ReadLines(const std::string& path, bool reuse = true) {
  qz::convert::LogReader reader(path);
  std::size_t lines = 0;
  qz::Text line;
  while (!reader.AtEnd()) {
    if (reuse) {
      reader.NextLine(&line);
    } else {
      qz::Text fresh;
      reader.NextLine(&fresh);
      line = std::move(fresh);
    }
    lines += !line.empty();
  }
  reader.Close();
  return lines;
}

// What the convert command does while it reads: lines, fields, look-ups.
std::size_t ReadingPass(const std::string& path) {
  qz::convert::LogReader reader(path);
  std::size_t known = 0;
  qz::Text line;
  while (!reader.AtEnd()) {
    reader.NextLine(&line);
    if (qz::convert::KeyOf(qz::convert::FieldOf(',', line, 0))) {
      known += qz::convert::ExtractField(',', line, 1).size();
    }
  }
  reader.Close();
  return known;
}

void AtomicReplace(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror("atomic replace");
  }
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(fd);
  ::close(fd);
}

// The durable floor of a command on OwnMaterial.ini in folder, as a process
// of its own: read the file, replace the backup and the file with it
// atomically, flush the folder.
int CommandFloor(const std::string& folder) {
  std::ifstream in(folder + "OwnMaterial.ini", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AtomicReplace(folder + "OwnMaterial.org", content);
  AtomicReplace(folder + "OwnMaterial.ini", content);
  SyncFolder(folder);
  return content.empty() ? 1 : 0;
}

void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Peak memory, in MB, of this program re-run as a child that only does
// `mode` on path (a fresh process, so nothing of the parent counts).
double PeakMemoryOfChild(const char* mode, const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", "qz_bench", "--child", mode, path.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int RunChild(const std::string& mode, const std::string& path) {
  if (mode == "floor") return CommandFloor(path);
  if (mode == "plain") return ReadPlain(path) > 0 ? 0 : 1;
  if (mode == "reader") return ReadLines(path) > 0 ? 0 : 1;
  return ReadingPass(path) == 0 ? 0 : 1;
}

// ---- the machine ----

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// The type of the file system folder lies on, as the mount table names it.
std::string FileSystemOf(const std::string& folder) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, mount_point, type, rest;
  std::string best_type = "unknown";
  std::size_t best_length = 0;
  while (mounts >> device >> mount_point >> type && std::getline(mounts, rest)) {
    const bool contains = folder.rfind(mount_point, 0) == 0 &&
                          (mount_point == "/" || folder.size() == mount_point.size() ||
                           folder[mount_point.size()] == '/');
    if (contains && mount_point.size() >= best_length) {
      best_length = mount_point.size();
      best_type = type;
    }
  }
  return best_type;
}

// ---- the benchmarks ----

// Reading Qurno files of growing size through the reader and through the
// convert command's reading pass, against read(); the largest also from the
// disk, and the peak memory of each way of reading it.
void BenchReading(const std::string& folder, bool quick, int rounds) {
  PrintHeader("Reading a Qurno file of unknown names: read() into a buffer, then the reader");
  const std::vector<std::size_t> qurno_sizes =
      quick ? std::vector<std::size_t>{1, 10} : std::vector<std::size_t>{1, 10, 100};
  for (const std::size_t mb : qurno_sizes) {
    const std::string path = folder + "qurno-" + std::to_string(mb) + "mb.txt";
    WriteUnknownNames(path, mb * kMB);
    ReadPlain(path);  // into the page cache
    const auto plain = [&] { ReadPlain(path); };
    const std::string size = std::to_string(mb) + " MB";
    PrintRow("lines, " + size + " (in the page cache)",
             Compare(rounds, plain, [&] { ReadLines(path); }), 2.0);
    PrintRow("lines, each a new text, " + size,
             Compare(rounds, plain, [&] { ReadLines(path, false); }), std::nullopt);
    PrintRow("lines, fields and look-ups, " + size,
             Compare(rounds, plain, [&] { ReadingPass(path); }), 2.0);
    if (mb == qurno_sizes.back()) {
      PrintRow("lines, " + size + " (from the disk)",
               Compare(
                   3, plain, [&] { ReadLines(path); }, [&] { DropFromCache(path); }),
               2.0);
      const double plain_peak = PeakMemoryOfChild("plain", path);
      const double reader_peak = PeakMemoryOfChild("reader", path);
      const double pass_peak = PeakMemoryOfChild("pass", path);
      std::printf(
          "peak memory, %s: read() %.1f MB, reader %.1f MB, reading pass %.1f MB "
          "(goal: under 16 MB) %s\n",
          size.c_str(), plain_peak, reader_peak, pass_peak,
          std::max(reader_peak, pass_peak) < 16.0 ? "met" : "MISSED");
    }
    fs::remove(path);
  }
}

// One write unit on OwnMaterial.ini files of growing size, against one
// atomic replace of a file of that size. The files are the realistic one
// with a memo of the given size; the unit writes into the last section, so
// the engine passes over the memo to find it.
void BenchWriteUnit(const std::string& folder, bool quick, int rounds) {
  PrintHeader("One write unit on OwnMaterial.ini: one atomic replace, then one value written");
  const std::string ini = folder + "OwnMaterial.ini";
  const std::string section = std::string(qz::texts::kHoldingsSectionPrefix) + "7";
  const std::vector<std::size_t> memo_sizes =
      quick ? std::vector<std::size_t>{0, kMB}
            : std::vector<std::size_t>{0, 64 << 10, kMB, 8 * kMB};
  for (const std::size_t memo : memo_sizes) {
    const std::string content = qz::test::RealisticOwnMaterial(memo);
    WriteFile(ini, content);
    const int unit_rounds = content.size() > 2 * kMB ? rounds : rounds * 5;
    int flip = 0;
    const Pair times = Compare(
        unit_rounds, [&] { AtomicReplace(ini, content); },
        [&] {
          qz::platform::Folder open(folder);
          qz::data::PendingWrites writes(section);
          writes.Add("0", (++flip % 2) ? "1" : "2");
          qz::data::WriteProfileStrings(open, "OwnMaterial.ini", writes);
        });
    const auto start = Clock::now();
    for (int i = 0; i < unit_rounds; ++i) {
      (void)qz::ini::WriteValue(content, section, "0", (++flip % 2) ? "1" : "2");
    }
    const double engine = std::chrono::duration<double>(Clock::now() - start).count() / unit_rounds;
    char what[80];
    std::snprintf(what, sizeof what, "%s ini of %.0f KB (engine alone: %.3f ms)",
                  memo == 0 ? "realistic" : "an", static_cast<double>(content.size()) / 1024,
                  engine * 1e3);
    PrintRow(what, times, std::nullopt);
  }
}

// A forked child starts with this
// program's resident memory as its peak, so callers free their large texts
// and give the memory back first (malloc_trim).
// Runs program with args (the program's own name first), its output thrown
// away, and waits for it; its peak memory in MB.
double RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0]);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> command{QZ_CLI};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command);
}

// Runs this program again as a child that does only CommandFloor on folder,
// and waits for it.
void RunFloorProcess(const std::string& folder) {
  char* argv[] = {const_cast<char*>("qz_bench"), const_cast<char*>("--child"),
                  const_cast<char*>("floor"), const_cast<char*>(folder.c_str()), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  ::waitpid(child, &status, 0);
}

// A whole conversion as users run it: the command-line companion converting a
// Qurno file naming every material into OwnMaterial.ini files of growing
// size, against its floor, also a process: reading the file, two atomic
// replaces of a file of that size (the backup and the result) and one flush
// of the folder. The realistic file,
// then with a memo of 1 MB, 4 MB and 40 MB before the slot's section's
// neighbours (the slot's section is the third). Also the peak memory of the
// companion's process, against its goal of 2.5 times the file's size.
void BenchConversion(const std::string& folder, bool quick, int rounds) {
  PrintHeader(
      "A whole conversion (the command-line companion): two atomic replaces and a folder flush, "
      "then ours");
  const std::string ini = folder + "OwnMaterial.ini";
  const std::string org = folder + "OwnMaterial.org";
  const std::string qurno = folder + "qurno.txt";
  WriteFile(qurno, qz::test::QurnoOfEveryMaterial());
  WriteFile(folder + "SaveData.ini", qz::test::SaveDataIni());
  const std::vector<std::string> args{"--folder", folder, "convert",
                                      std::to_string(qz::test::kSlot), qurno};
  const std::vector<std::size_t> memo_sizes =
      quick ? std::vector<std::size_t>{0, kMB}
            : std::vector<std::size_t>{0, kMB, 4 * kMB, 40 * kMB};
  for (const std::size_t memo : memo_sizes) {
    std::size_t size = 0;
    Pair times{};
    {
      const std::string content = qz::test::RealisticOwnMaterial(memo);
      size = content.size();
      times = Compare(
          size > 2 * kMB ? rounds : rounds * 3, [&] { RunFloorProcess(folder); },
          [&] { RunCli(args); }, [&] { WriteFile(ini, content); });
      WriteFile(ini, content);
    }
    ::malloc_trim(0);
    const double peak = RunCli(args);
    char what[80];
    std::snprintf(what, sizeof what, "%s ini of %.0f KB (peak %.1f MB)",
                  memo == 0 ? "realistic" : "an", static_cast<double>(size) / 1024, peak);
    PrintRow(what, times, 1.5);
    // Below a few MB the process's own start-up memory is most of it.
    if (size >= 4 * kMB) {
      const double goal = 2.5 * static_cast<double>(size) / kMB;
      std::printf("  peak memory %.1f MB, goal under %.1f MB (2.5 times the file): %s\n", peak,
                  goal, peak < goal ? "met" : "MISSED");
    }
  }
  ::malloc_trim(0);
  std::printf("peak memory of a command that writes nothing (names): %.1f MB\n",
              RunCli({"--folder", folder, "names"}));
}

// The command line's whole convert command on a Qurno file of unknown names,
// its warnings written to a file, against the convert command's reading
// pass alone on the same file: what printing the warnings, starting the
// program and the writes add to reading.
void BenchCommandLine(const std::string& folder, bool quick) {
  PrintHeader(
      "The command line converting a Qurno file of unknown names: the reading pass, then "
      "the program");
  const std::string zanmo = folder + "command/";
  fs::create_directory(zanmo);
  WriteFile(zanmo + "SaveData.ini", qz::test::SaveDataIni());
  WriteFile(zanmo + "OwnMaterial.ini", qz::test::RealisticOwnMaterial());
  const std::size_t mb = quick ? 10 : 100;
  const std::string qurno = zanmo + "qurno.txt";
  WriteUnknownNames(qurno, mb * kMB);
  const std::string warnings = zanmo + "warnings.txt";
  const auto run = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      const int out = ::open("/dev/null", O_WRONLY);
      const int err = ::open(warnings.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execl(QZ_CLI, "qurno-to-zanmo-cli", "--folder", zanmo.c_str(), "convert", "1",
              qurno.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("the command failed\n");
  };
  ReadingPass(qurno);  // into the page cache
  PrintRow("convert, " + std::to_string(mb) + " MB, warnings to a file",
           Compare(
               3, [&] { ReadingPass(qurno); }, run),
           2.0);
  std::printf("warnings written: %.1f KB\n", static_cast<double>(fs::file_size(warnings)) / 1024);
  fs::remove_all(zanmo);
}

// The command line's convert command on a Qurno file of 10 M lines (1 M with
// --quick) that each name a known material, against read() of the file; and
// the command's peak memory, which holds one count per material however many
// lines name one.
void BenchManyCounts(const std::string& folder, bool quick) {
  PrintHeader(
      "The command line converting a Qurno file whose every line names a material: "
      "read(), then the program");
  const std::string zanmo = folder + "counts/";
  fs::create_directory(zanmo);
  WriteFile(zanmo + "SaveData.ini", qz::test::SaveDataIni());
  const std::string ini = zanmo + "OwnMaterial.ini";
  WriteFile(ini, qz::test::RealisticOwnMaterial());
  const std::size_t lines = quick ? 1'000'000 : 10'000'000;
  const std::string qurno = zanmo + "qurno.txt";
  {
    std::ofstream out(qurno, std::ios::binary | std::ios::trunc);
    std::string chunk;
    for (std::size_t line = 0; line < lines; ++line) {
      chunk.append(qz::convert::kMaterialCatalogue[line % 59])
          .append(",")
          .append(std::to_string(line % 10000))
          .append("\r\n");
      if (chunk.size() > kMB || line + 1 == lines) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.clear();
      }
    }
  }
  ReadPlain(qurno);  // into the page cache
  ::malloc_trim(0);
  double peak = 0;
  const Pair times = Compare(
      quick ? 1 : 3, [&] { ReadPlain(qurno); },
      [&] {
        peak = std::max(peak, RunCli({"--folder", zanmo, "convert", "1", qurno}));
      });
  char what[80];
  std::snprintf(what, sizeof what, "convert, %zu M lines (%.0f MB)", lines / 1'000'000,
                static_cast<double>(fs::file_size(qurno)) / kMB);
  PrintRow(what, times, std::nullopt);
  std::printf("peak memory, %zu M lines: %.1f MB (goal: under 64 MB) %s\n", lines / 1'000'000, peak,
              peak < 64 ? "met" : "MISSED");
  fs::remove_all(zanmo);
}

// The command line's commands that only read OwnMaterial.ini (show, diff,
// export), as users run them, against cat of the same file, also a process:
// on the realistic file, and on one of 40 MB (4 MB with --quick) whose
// growth is a section of many short lines before the character's, the last
// one, so that finding it passes over all of them.
void BenchReadingCommands(const std::string& folder, bool quick, int rounds) {
  PrintHeader("The command line's reading commands on OwnMaterial.ini: cat of the file, then ours");
  const std::string zanmo = folder + "reads/";
  fs::create_directory(zanmo);
  WriteFile(zanmo + "SaveData.ini", qz::test::SaveDataIni());
  const std::string ini = zanmo + "OwnMaterial.ini";
  const std::string qurno = zanmo + "qurno.txt";
  const std::string exported = zanmo + "exported.txt";
  WriteFile(qurno, qz::test::QurnoOfEveryMaterial());
  const std::string slot = std::to_string(qz::data::kSlotCount);
  const std::string realistic = qz::test::RealisticOwnMaterial();
  const std::size_t last = realistic.rfind("\r\n[") + 2;
  const std::size_t large = (quick ? 4 : 40) * kMB;
  for (const std::size_t size : {std::size_t{0}, large}) {
    {
      std::string content = realistic;
      if (size > 0) {
        std::string lines = qz::encoding::Utf8ToCp932("[ログ]\r\n");
        for (unsigned line = 0; content.size() + lines.size() < size; ++line) {
          lines += std::to_string(line) + "=" + std::to_string(line * 7919U % 100000U) + "\r\n";
        }
        content.insert(last, lines + "\r\n");
      }
      WriteFile(ini, content);
    }
    ::malloc_trim(0);
    const double bytes = static_cast<double>(fs::file_size(ini));
    const std::string what =
        size == 0 ? "realistic ini of " + std::to_string(static_cast<int>(bytes / 1024)) + " KB"
                  : "an ini of " + std::to_string(static_cast<int>(bytes / kMB)) + " MB";
    const auto cat = [&] { RunProgram({"/bin/cat", ini}); };
    const double goal = 25.0;
    const int command_rounds = rounds * (size == 0 ? 5 : 1);
    PrintRow("show, " + what,
             Compare(command_rounds, cat,
                     [&] {
                       RunCli({"--folder", zanmo, "show", slot});
                     }),
             size == 0 ? std::nullopt : std::optional<double>(goal));
    PrintRow("diff, " + what,
             Compare(command_rounds, cat,
                     [&] {
                       RunCli({"--folder", zanmo, "diff", slot, qurno});
                     }),
             size == 0 ? std::nullopt : std::optional<double>(goal));
    PrintRow("export, " + what,
             Compare(command_rounds, cat,
                     [&] {
                       RunCli({"--folder", zanmo, "export", "--force", slot, exported});
                     }),
             size == 0 ? std::nullopt : std::optional<double>(goal));
  }
  fs::remove_all(zanmo);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  bool quick = false;
  std::string only;
  std::string parent = fs::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "counts") == 0 ||
                std::strcmp(argv[i + 1], "reads") == 0 ||
                std::strcmp(argv[i + 1], "conversion") == 0)) {
      only = argv[++i];
    } else {
      parent = argv[i];
    }
  }
  std::string pattern = parent + "/qz-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    return 1;
  }
  const std::string folder = pattern + "/";
  const int rounds = quick ? 3 : 7;

  std::printf("Machine: %ld cores, %s; files on %s (%s)\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              CpuModel().c_str(), FileSystemOf(folder).c_str(), folder.c_str());
  if (only.empty()) {
    BenchReading(folder, quick, rounds);
    BenchCommandLine(folder, quick);
    BenchWriteUnit(folder, quick, rounds);
  }
  if (only.empty() || only == "conversion") {
    BenchConversion(folder, quick, rounds);
  }
  if (only.empty() || only == "reads") BenchReadingCommands(folder, quick, rounds);
  if (only.empty() || only == "counts") BenchManyCounts(folder, quick);
  fs::remove_all(folder);
  return 0;
}
