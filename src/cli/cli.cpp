#include "cli/cli.h"

#include <new>
#include <string_view>

#include "common/texts.h"
#include "convert/convert.h"
#include "data/holdings.h"
#include "front/full_stop.h"
#include "platform/platform.h"

namespace qz::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: qurno-to-zanmo-cli [--folder DIR] names\n"
    "       qurno-to-zanmo-cli [--folder DIR] init SLOT\n"
    "       qurno-to-zanmo-cli [--folder DIR] convert SLOT FILE\n"
    "\n"
    "DIR is Zanmo's folder (default: the folder of this program).\n"
    "SLOT is the character slot, 1 to 7. FILE is the Qurno file.";

std::optional<int> ParseSlot(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + data::kSlotCount) return std::nullopt;
  return text[0] - '0';
}

data::Path WithSeparator(data::Path folder) {
  if (folder.empty() || platform::kPathSeparators.find(folder.back()) == std::string_view::npos) {
    folder.push_back(platform::kPathSeparators.front());
  }
  return folder;
}

}  // namespace

int Run(const std::vector<std::string>& args, const std::string& default_folder,
        const Output& output) {
  const auto usage = [&output](int status) {
    (status == 0 ? output.out : output.err)(Text(kUsage));
    return status;
  };

  std::size_t next = 0;
  data::Path folder = default_folder;
  if (next < args.size() && (args[next] == "--help" || args[next] == "-h")) return usage(0);
  if (next < args.size() && args[next] == "--folder") {
    if (next + 1 >= args.size()) return usage(kExitUsage);
    folder = WithSeparator(args[next + 1]);
    next += 2;
  }
  if (next >= args.size()) return usage(kExitUsage);
  const std::string command = args[next++];
  const std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(next),
                                          args.end());

  std::optional<int> slot;
  if (command == "names") {
    if (!operands.empty()) return usage(kExitUsage);
  } else if (command == "init" || command == "convert") {
    if (operands.size() != (command == "init" ? 1u : 2u)) return usage(kExitUsage);
    slot = ParseSlot(operands[0]);
    if (!slot) return usage(kExitUsage);
  } else {
    return usage(kExitUsage);
  }

  const data::Path save_data = data::DataFilePath(folder, texts::kSaveDataFile);
  if (!data::IsExistingFile(save_data)) {
    output.out(Text(texts::kNoticeOutsideLine1));
    return kExitNotice;
  }

  if (command == "names") {
    const auto names = data::LoadCharacterNames(save_data);
    for (int i = 0; i < data::kSlotCount; ++i) {
      output.out(std::to_string(i + 1) + "\t" + names[static_cast<std::size_t>(i)]);
    }
    return kExitDone;
  }

  Text last_notice;
  const data::CommandContext context{folder, [&](const Text& notice) {
                                       last_notice = notice;
                                       output.out(notice);
                                     }};
  try {
    if (command == "init") {
      data::InitializeHoldings(context, *slot - 1);
      return last_notice == texts::kNoticeInitializeDone ? kExitDone : kExitNotice;
    }
    convert::ConvertLog(context, *slot - 1, operands[1]);
    return last_notice == texts::kNoticeConvertDone ? kExitDone : kExitNotice;
  } catch (const Error& error) {
    output.err(front::WithFullStop(error.what()));
    return kExitError;
  } catch (const std::bad_alloc&) {
    output.err(front::WithFullStop(Text(texts::kErrorOutOfMemory)));
    return kExitError;
  }
}

}  // namespace qz::cli
