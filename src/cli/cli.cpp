#include "cli/cli.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/texts.h"
#include "convert/convert.h"
#include "data/holdings.h"
#include "front/runner.h"
#include "platform/platform.h"
#include "text/encoding.h"

namespace qz::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: qurno-to-zanmo-cli [--folder DIR] names\n"
    "       qurno-to-zanmo-cli [--folder DIR] init SLOT\n"
    "       qurno-to-zanmo-cli [--folder DIR] convert SLOT FILE\n"
    "       qurno-to-zanmo-cli [--folder DIR] restore\n"
    "\n"
    "DIR is Zanmo's folder (default: the folder of this program).\n"
    "SLOT is the character slot, 1 to 7. FILE is the Qurno file.\n"
    "names    lists the seven characters of SaveData.ini\n"
    "init     sets the character's counts to 0 (after a backup to OwnMaterial.org)\n"
    "convert  writes the Qurno file's counts (after a backup to OwnMaterial.org);\n"
    "         each line that names no known material is reported on standard error\n"
    "restore  copies the backup OwnMaterial.org back over OwnMaterial.ini";

// A command's arguments once parsed: the slot's selector position, when the
// command takes one, and its other operands.
struct Arguments {
  int position = -1;
  std::vector<std::string> operands;
};

// One command of the companion: its name, whether it takes a SLOT first,
// how many operands follow, and what it runs inside Zanmo's folder.
struct Command {
  std::string_view name;
  bool takes_slot;
  std::size_t operands;
  Outcome (*run)(const data::CommandContext& context, const Arguments& arguments,
                 const Output& output);
};

Outcome Names(const data::CommandContext& context, const Arguments&, const Output& output) {
  const auto names =
      data::LoadCharacterNames(data::DataFilePath(context.tool_folder, texts::kSaveDataFile));
  for (int i = 0; i < data::kSlotCount; ++i) {
    output.out(std::to_string(i + 1) + "\t" + names[static_cast<std::size_t>(i)]);
  }
  return Outcome::kFinished;
}

Outcome Initialize(const data::CommandContext& context, const Arguments& arguments, const Output&) {
  return data::InitializeHoldings(context, arguments.position);
}

Outcome Convert(const data::CommandContext& context, const Arguments& arguments,
                const Output& output) {
  const data::Path& qurno_file = arguments.operands[0];
  data::CommandContext warning = context;
  warning.skipped_line = [&](std::size_t line_number, const Text& line) {
    output.err(encoding::PathToText(qurno_file) + ":" + std::to_string(line_number) + ": " +
               Text(texts::kWarningSkippedLine) + ": " + line);
  };
  return convert::ConvertLog(warning, arguments.position, qurno_file);
}

Outcome Restore(const data::CommandContext& context, const Arguments&, const Output&) {
  return data::RestoreBackup(context);
}

constexpr std::array<Command, 4> kCommands{{
    {"names", false, 0, Names},
    {"init", true, 0, Initialize},
    {"convert", true, 1, Convert},
    {"restore", false, 0, Restore},
}};

std::optional<int> ParsePosition(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + data::kSlotCount) return std::nullopt;
  return text[0] - '1';
}

data::Path WithSeparator(data::Path folder) {
  if (folder.empty() || platform::kPathSeparators.find(folder.back()) == std::string_view::npos) {
    folder.push_back(platform::kPathSeparators.front());
  }
  return folder;
}

int ExitStatus(const front::RunResult& result) {
  switch (result.kind) {
    case front::RunResult::Kind::kFinished:
      return kExitDone;
    case front::RunResult::Kind::kStopped:
      return kExitNotice;
    case front::RunResult::Kind::kFailed:
      break;
  }
  return kExitError;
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

  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (args[next] == candidate.name) command = &candidate;
  }
  if (!command) return usage(kExitUsage);
  ++next;
  if (args.size() - next != (command->takes_slot ? 1u : 0u) + command->operands) {
    return usage(kExitUsage);
  }
  Arguments arguments;
  if (command->takes_slot) {
    const std::optional<int> position = ParsePosition(args[next++]);
    if (!position) return usage(kExitUsage);
    arguments.position = *position;
  }
  arguments.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());

  const data::CommandContext context{folder, output.out};
  const front::RunResult result = front::RunCommand([&] {
    if (!data::IsZanmoFolder(folder)) {
      context.show_notice(Text(texts::kNoticeOutsideLine1));
      return Outcome::kStopped;
    }
    return command->run(context, arguments, output);
  });
  if (result.kind == front::RunResult::Kind::kFailed) output.err(result.error);
  return ExitStatus(result);
}

}  // namespace qz::cli
