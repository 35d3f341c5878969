#include "cli/cli.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/texts.h"
#include "common/version.h"
#include "convert/catalogue.h"
#include "convert/convert.h"
#include "data/holdings.h"
#include "front/full_stop.h"
#include "front/runner.h"
#include "front/skipped_lines.h"
#include "front/zanmo_folder.h"
#include "text/encoding.h"

namespace qz::cli {
namespace {

constexpr std::string_view kProgramName = "qurno-to-zanmo-cli";

// The usage, which is also the manual page's text (made from it by
// help2man: the headings end with a colon, options and commands are
// indented).
constexpr std::string_view kUsage =
    "Usage: qurno-to-zanmo-cli [--folder DIR] names\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] show SLOT\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] init SLOT\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] convert SLOT FILE\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] restore\n"
    "  or:  qurno-to-zanmo-cli --help | --version\n"
    "\n"
    "Runs the commands of the Qurno to Zanmo window on Zanmo's folder.\n"
    "\n"
    "Without --folder, Zanmo's folder is the folder of this program when it holds\n"
    "SaveData.ini (a copy put into Zanmo's folder), else the current folder when it\n"
    "does: the installed program works on Zanmo's folder (such as\n"
    "~/.wine/drive_c/Zanmo) when started there. Where neither holds SaveData.ini,\n"
    "the notice that it is missing is followed by a line about --folder DIR.\n"
    "\n"
    "Commands:\n"
    "  names    lists the seven characters of SaveData.ini\n"
    "  show     lists the character's 59 materials: name, tab, count\n"
    "           (empty when OwnMaterial.ini has none)\n"
    "  init     sets the character's counts to 0 (after a backup to OwnMaterial.org)\n"
    "  convert  writes the Qurno file's counts (after a backup to OwnMaterial.org);\n"
    "           each line that names no known material is reported on standard error\n"
    "  restore  copies the backup OwnMaterial.org back over OwnMaterial.ini\n"
    "\n"
    "SLOT is the character slot, 1 to 7. FILE is the Qurno file, relative to the\n"
    "current folder. Messages are printed as UTF-8; control characters in names,\n"
    "counts and file names are printed as ^ and a letter (ESC as ^[).\n"
    "\n"
    "Options:\n"
    "  --folder DIR  Zanmo's folder, the one holding SaveData.ini and OwnMaterial.ini\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the command finished\n"
    "  1   it stopped on a notice (a file missing, no file given)\n"
    "  2   an error ended it, or standard output could not be written;\n"
    "      the message goes to standard error\n"
    "  64  the arguments were wrong";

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
  const auto names = data::CharacterNamesIn(context.tool_folder);
  for (int i = 0; i < data::kSlotCount; ++i) {
    output.out(std::to_string(i + 1) + "\t" + front::Visible(names[static_cast<std::size_t>(i)]));
  }
  return Outcome::kFinished;
}

Outcome Show(const data::CommandContext& context, const Arguments& arguments,
             const Output& output) {
  std::array<Text, data::kMaterialKeyCount> counts;
  const Outcome outcome = data::ReadHoldings(context, arguments.position, &counts);
  if (outcome != Outcome::kFinished) return outcome;
  for (std::size_t key = 0; key < counts.size(); ++key) {
    output.out(Text(convert::kMaterialCatalogue[key]) + "\t" + front::Visible(counts[key]));
  }
  return outcome;
}

Outcome Initialize(const data::CommandContext& context, const Arguments& arguments, const Output&) {
  return data::InitializeHoldings(context, arguments.position);
}

Outcome Convert(const data::CommandContext& context, const Arguments& arguments,
                const Output& output) {
  const data::Path& qurno_file = arguments.operands[0];
  // The name as the user gave it, but with its control characters visible.
  const Text file = front::Visible(encoding::PathToText(qurno_file));
  // The first lines skipped are printed as they come; the rest are counted
  // in one line, printed before the closing notice or the error.
  std::size_t skipped = 0;
  const auto count_the_rest = [&] {
    if (skipped > front::kSkippedLinesPrinted) {
      output.err(file + ": " + front::MoreSkippedLines(skipped - front::kSkippedLinesPrinted));
    }
    skipped = 0;
  };
  data::CommandContext warning = context;
  warning.qurno_file_may_be_pipe = true;
  warning.skipped_line = [&](std::size_t line_number, const Text& line) {
    if (++skipped <= front::kSkippedLinesPrinted) {
      output.err(front::SkippedLineWarning(file, line_number, line));
    }
  };
  warning.show_notice = [&](const Text& notice) {
    count_the_rest();
    context.show_notice(notice);
  };
  try {
    return convert::ConvertLog(warning, arguments.position, qurno_file);
  } catch (...) {
    count_the_rest();
    throw;
  }
}

Outcome Restore(const data::CommandContext& context, const Arguments&, const Output&) {
  return data::RestoreBackup(context);
}

constexpr std::array<Command, 5> kCommands{{
    {"names", false, 0, Names},
    {"show", true, 0, Show},
    {"init", true, 0, Initialize},
    {"convert", true, 1, Convert},
    {"restore", false, 0, Restore},
}};

std::optional<int> ParsePosition(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + data::kSlotCount) return std::nullopt;
  return text[0] - '1';
}

// Each line of an error with its control characters shown visibly; the
// error's own lines (a failed write's cause under its first line) stay lines.
Text VisibleLines(std::string_view error) {
  Text visible;
  for (std::size_t start = 0;;) {
    const std::size_t end = error.find('\n', start);
    visible += front::Visible(error.substr(start, end - start));
    if (end == std::string_view::npos) break;
    visible += '\n';
    start = end + 1;
  }
  return visible;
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

int Run(const std::vector<std::string>& args, const std::string& program_folder,
        const std::string& current_folder, const Output& output) {
  const Text cannot_write_output = FillIn(texts::kErrorCannotWrite, texts::kStandardOutput);
  // Prints a line of what was asked for: exit status 0, or 2 when it could
  // not be written.
  const auto answer = [&](const Text& text) {
    if (output.out(text)) return kExitDone;
    output.err(front::WithFullStop(cannot_write_output));
    return kExitError;
  };
  const auto usage = [&](int status) {
    if (status == 0) return answer(Text(kUsage));
    output.err(Text(kUsage));
    return status;
  };

  std::size_t next = 0;
  std::optional<data::Path> given_folder;
  if (args.size() == 1 && args[0] == "--version") {
    return answer(Text(kProgramName) + " " + Text(kVersion));
  }
  if (next < args.size() && (args[next] == "--help" || args[next] == "-h")) return usage(0);
  if (next < args.size() && args[next] == "--folder") {
    // An empty folder is none, as in the window.
    if (next + 1 >= args.size() || args[next + 1].empty()) return usage(kExitUsage);
    given_folder = front::WithSeparator(args[next + 1]);
    next += 2;
  }
  if (next >= args.size()) return usage(kExitUsage);

  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (args[next] == candidate.name) command = &candidate;
  }
  if (!command) return usage(kExitUsage);
  ++next;
  if (args.size() - next != (command->takes_slot ? 1U : 0U) + command->operands) {
    return usage(kExitUsage);
  }
  Arguments arguments;
  if (command->takes_slot) {
    const std::optional<int> position = ParsePosition(args[next++]);
    if (!position) return usage(kExitUsage);
    arguments.position = *position;
  }
  arguments.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());

  // Inside the command, a line that cannot be written to standard output is
  // an error that ends it: the user would not learn what happened.
  const Output checked{[&](const Text& line) {
                         if (!output.out(line)) throw Error(cannot_write_output);
                         return true;
                       },
                       output.err};
  const std::optional<data::Path> found_folder =
      given_folder ? given_folder : front::CommandLineFolder(program_folder, current_folder);
  const data::Path folder = found_folder.value_or(program_folder);
  const data::CommandContext context{folder, checked.out};
  const front::RunResult result = front::RunCommand([&] {
    if (!data::IsZanmoFolder(folder)) {
      context.show_notice(Text(texts::kNoticeOutsideLine1));
      if (!found_folder) output.err(Text(texts::kHintFolderOption));
      return Outcome::kStopped;
    }
    return command->run(context, arguments, checked);
  });
  if (result.kind == front::RunResult::Kind::kFailed) {
    // A file name, and the path an error names, show control characters
    // visibly, as names and counts do.
    const Text error = VisibleLines(result.error);
    output.err(result.file.empty() ? error : front::Visible(result.file) + ": " + error);
  }
  return ExitStatus(result);
}

}  // namespace qz::cli
