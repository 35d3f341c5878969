/*
 * Builds repeatable OwnMaterial.ini, SaveData.ini and Qurno contents for the fault tests and
 * predicts what a command may leave behind. A starting file and a list of writes go to
 * StatesAfter, which replays them through ini::WriteValue; StateIndex then tells which of those
 * states a given file equals, byte for byte. File contents are code page 932, and the line helpers
 * at the end turn messages into UTF-8.
 */
#include "zanmo_files.h"

#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "data/profile.h"
#include "front/full_stop.h"
#include "platform/ini_engine.h"
#include "support/cp932_literal.h"
#include "text/encoding.h"

namespace qz::test {
namespace {

constexpr int kKeys = 59;
constexpr int kKeysInSlotSection = 41;

Text Section(int slot) { return Text(texts::kHoldingsSectionPrefix) + std::to_string(slot); }

}  // namespace

std::string MemoryFolder() {
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs info;
  if (::statfs("/dev/shm", &info) == 0 && info.f_type == kTmpfsMagic) return "/dev/shm";
  return DiskFolder();
}

std::string DiskFolder() { return std::filesystem::temp_directory_path().string(); }

Text SlotSection() { return Section(kSlot); }

std::string SaveDataIni() {
  std::string ini = J("[キャラクタ名]\r\n");
  // In code page 932 the second byte of ソ, 表 and 能 is 5C, the backslash, and that of ー is 5B, the
  // opening bracket, so these names catch code that scans single bytes.
  const char* names[] = {"アリス", "Bob", "ソフィア", "表示", "能登", "ー", "Zed"};
  for (int slot = 1; slot <= 7; ++slot) {
    ini += std::to_string(slot) + "=" + J(names[slot - 1]) + "\r\n";
  }
  return ini;
}

std::string RealisticOwnMaterial(std::size_t padding) {
  std::string ini = J("[設定]\r\nバージョン=3.2\r\n表示=1\r\n\r\n");
  unsigned seed = 12345;
  for (int slot = 1; slot <= 7; ++slot) {
    ini += "[" + Section(slot) + "]\r\n";
    const int keys = slot == kSlot ? kKeysInSlotSection : kKeys;
    for (int key = 0; key < keys; ++key) {
      // The fixed seed and unsigned wrap-around give the same counts on every run.
      seed = seed * 1103515245u + 12345u;
      // The slot's counts run from 1 to 9 and are never 0, so writing "0" over one always changes
      // the file; key 9 gets 1 + 9 % 9 = 1.
      const unsigned count = slot == kSlot ? 1 + key % 9 : (seed >> 8) % 10000;
      ini += std::to_string(key) + "=" + std::to_string(count) + "\r\n";
    }
    ini += "\r\n";
    if (slot == 5) {
      ini += J("[メモ]\r\n; Zanmo が書いた行はそのまま残ります\r\n更新=2026/12/01\r\n");
      // The semicolon and CR LF take three bytes, so padding 10 gives seven dashes. The min keeps
      // the unsigned difference from wrapping when padding is below 3.
      if (padding > 0)
        ini += ";" + std::string(padding - std::min<std::size_t>(padding, 3), '-') + "\r\n";
      ini += "\r\n";
    }
  }
  return ini;
}

Text CountOf(int key) { return std::to_string(1000 + 37 * key); }

std::string QurnoOfEveryMaterial() {
  std::string qurno;
  for (int key = 0; key < kKeys; ++key) {
    qurno += Text(convert::kMaterialCatalogue[static_cast<std::size_t>(key)]) + "," + CountOf(key) +
             "\r\n";
    if (key % 10 == 0) qurno += J("アデナ,") + std::to_string(key) + "\r\n";
  }
  return qurno;
}

std::vector<Write> InitializeWrites() {
  std::vector<Write> writes;
  for (int key = 0; key < kKeys; ++key) writes.emplace_back(std::to_string(key), "0");
  return writes;
}

std::vector<Write> ConvertWrites() {
  std::vector<Write> writes = InitializeWrites();
  // The counts follow all 59 zeros, which makes 118 writes: in StatesAfter, index 59 is the
  // initialised slot and index 118 the converted one.
  for (int key = 0; key < kKeys; ++key) writes.emplace_back(std::to_string(key), CountOf(key));
  return writes;
}

std::vector<std::string> StatesAfter(const std::string& file, const std::vector<Write>& writes) {
  std::vector<std::string> states{file};
  for (const auto& [key, value] : writes) {
    states.push_back(ini::WriteValue(states.back(), SlotSection(), key, value));
  }
  return states;
}

std::string StateAfter(std::string file, const std::vector<Write>& writes) {
  for (const auto& [key, value] : writes) file = ini::WriteValue(file, SlotSection(), key, value);
  return file;
}

std::string OutsideSlotSection(std::string_view file) {
  const std::string header = "\r\n[" + SlotSection() + "]\r\n";
  const std::size_t begin = file.find(header);
  if (begin == std::string_view::npos) return std::string(file);
  // Starts at the CR LF ending the slot's own header, so that an empty section directly followed
  // by another header still ends there.
  std::size_t end = file.find("\r\n[", begin + header.size() - 2);
  if (end == std::string_view::npos) end = file.size();
  return std::string(file.substr(0, begin)) + std::string(file.substr(end));
}

int StateIndex(const std::vector<std::string>& states, const std::string& file) {
  const auto found = std::find(states.begin(), states.end(), file);
  return found == states.end() ? -1 : static_cast<int>(found - states.begin());
}

std::string NoticeLine(std::string_view notice) { return encoding::Cp932ToUtf8(notice) + "\n"; }

std::string ErrorLine(std::string_view message) {
  const std::size_t cause = message.find('\n');
  if (cause != std::string_view::npos) {
    // Split before the conversion, so that each part gets its own full stop: "a\nb" becomes the
    // lines of "a" and of "b".
    return ErrorLine(message.substr(0, cause)) + ErrorLine(message.substr(cause + 1));
  }
  return encoding::Cp932ToUtf8(front::WithFullStop(Text(message))) + "\n";
}

Text CannotWrite(const std::string& path, FileErrorKind cause) {
  return data::CannotWrite(path, WriteResult(cause, 0)).what();
}

std::string CannotWriteLine(const std::string& path) {
  return encoding::Cp932ToUtf8(
             front::WithFullStop(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)))) +
         "\n";
}

}  // namespace qz::test
