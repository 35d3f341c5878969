#include "cli/cli.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "common/texts.h"
#include "common/version.h"
#include "convert/catalogue.h"
#include "convert/convert.h"
#include "convert/diff.h"
#include "convert/export.h"
#include "data/holdings.h"
#include "front/full_stop.h"
#include "front/history_text.h"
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
    "  or:  qurno-to-zanmo-cli [--folder DIR] show [--from N] SLOT\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] init SLOT\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] convert SLOT FILE\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] history\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] restore [N]\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] diff SLOT FILE\n"
    "  or:  qurno-to-zanmo-cli [--folder DIR] export [--force] SLOT FILE\n"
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
    "           (empty when OwnMaterial.ini has none); with --from N, in earlier\n"
    "           state N instead\n"
    "  init     sets the character's counts to 0 (after a backup to OwnMaterial.org)\n"
    "  convert  writes the Qurno file's counts (after a backup to OwnMaterial.org);\n"
    "           each line that names no known material is reported on standard error,\n"
    "           and so is each count that is not a whole number of digits (a sign,\n"
    "           a point, a quote, letters, empty) or has a field after it (1,500),\n"
    "           which is written as it stands all the same; diff reports the same\n"
    "  history  lists the earlier states, newest first: number, local date and\n"
    "           time, and the command that replaced the state (and its character).\n"
    "           State 1 is the backup OwnMaterial.org; the older ones are kept in\n"
    "           the folder qurno-to-zanmo-history inside Zanmo's folder\n"
    "  restore  puts earlier state N (by default 1, the backup OwnMaterial.org)\n"
    "           back as OwnMaterial.ini, after backing OwnMaterial.ini up to\n"
    "           OwnMaterial.org, so the next restore undoes it\n"
    "  diff     shows what convert would change, and writes nothing: each material\n"
    "           whose count would change (name, tab, count now, tab, count after),\n"
    "           in catalogue order, then how many would change, and last how many\n"
    "           others would go from no count to 0, in one line\n"
    "  export   writes the character's counts as a new Qurno file, name,count lines\n"
    "           in code page 932 with CR LF, in catalogue order; only counts that\n"
    "           are whole numbers above 0 (digits only) go out, written as they are,\n"
    "           and each other one that is not empty or 0 is reported on standard\n"
    "           error. convert reads the file back to the same counts, the others\n"
    "           as 0. An existing FILE is refused unless --force is given\n"
    "\n"
    "SLOT is the character slot, 1 to 7. FILE is the Qurno file, relative to the\n"
    "current folder. Messages are printed as UTF-8; control characters in names,\n"
    "counts and file names are printed as ^ and a letter (ESC as ^[).\n"
    "\n"
    "Examples:\n"
    "  qurno-to-zanmo-cli diff 2 qurno.txt    what convert 2 qurno.txt would change\n"
    "  qurno-to-zanmo-cli export 2 alice.txt  slot 2's counts, into alice.txt\n"
    "  qurno-to-zanmo-cli show --from 3 2     slot 2's counts in earlier state 3\n"
    "  qurno-to-zanmo-cli restore 3           earlier state 3 back as OwnMaterial.ini\n"
    "\n"
    "Options:\n"
    "  --folder DIR  Zanmo's folder, the one holding SaveData.ini and OwnMaterial.ini\n"
    "  --force       (export) replaces FILE where it exists: the name itself is given\n"
    "                the new file in one step, a symbolic link is not followed\n"
    "  --from N      (show) reads earlier state N, as history numbers it\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the command finished\n"
    "  1   it stopped on a notice (a file missing, no file given, no earlier state)\n"
    "  2   an error ended it, or standard output could not be written;\n"
    "      the message goes to standard error\n"
    "  3   init, convert, restore or export made its change, but standard output\n"
    "      could not take its closing line: standard error says so and then gives\n"
    "      that line\n"
    "  64  the arguments were wrong";

// A command's arguments once parsed: the slot's selector position, when the
// command takes one, whether its option was given and its value, and its
// other operands.
struct Arguments {
  int position = -1;
  bool option = false;
  std::string option_value;
  std::vector<std::string> operands;
};

// What an option of a command is: none, a flag, or one with a value.
enum class Option { kNone, kFlag, kValue };

// One command of the companion: its name, whether it takes a SLOT first,
// how many operands follow (and how many of them may be left out), the
// option it may take right after its name, what it runs inside Zanmo's
// folder, and whether it has changed files (Zanmo's, or the one it writes)
// once it reaches its closing notice.
struct Command {
  std::string_view name;
  bool takes_slot;
  std::size_t operands;
  std::size_t optional_operands;
  std::string_view option;
  Option option_kind;
  Outcome (*run)(const data::CommandContext& context, const Arguments& arguments,
                 const Output& output);
  bool changes_files;
};

Outcome Names(const data::CommandContext& context, const Arguments&, const Output& output) {
  const auto names = data::CharacterNamesIn(context.tool_folder);
  for (int i = 0; i < data::kSlotCount; ++i) {
    output.out(std::to_string(i + 1) + "\t" + front::Visible(names[static_cast<std::size_t>(i)]));
  }
  return Outcome::kFinished;
}

// N of a command line, a state's number as history numbers it; nothing for
// anything but decimal digits.
std::optional<int> ParseStateNumber(std::string_view text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoi(std::string(text));
}

Outcome Show(const data::CommandContext& context, const Arguments& arguments,
             const Output& output) {
  std::array<Text, data::kMaterialKeyCount> counts;
  const Outcome outcome =
      arguments.option
          ? data::ReadEarlierHoldings(context, arguments.position,
                                      *ParseStateNumber(arguments.option_value), &counts)
          : data::ReadHoldings(context, arguments.position, &counts);
  if (outcome != Outcome::kFinished) return outcome;
  for (std::size_t key = 0; key < counts.size(); ++key) {
    output.out(Text(convert::kMaterialCatalogue[key]) + "\t" + front::Visible(counts[key]));
  }
  return outcome;
}

Outcome Initialize(const data::CommandContext& context, const Arguments& arguments, const Output&) {
  return data::InitializeHoldings(context, arguments.position);
}

// Runs command with context, telling the lines of qurno_file it skips, and
// those whose counts are odd, as convert tells them: the first ones of each
// as they come, the rest counted in one line, printed before the closing
// notice or the error. The file may be a pipe.
Outcome TellingSkippedLines(const data::CommandContext& context, const data::Path& qurno_file,
                            const Output& output,
                            const std::function<Outcome(const data::CommandContext&)>& command) {
  // The name as the user gave it, but with its control characters visible.
  const Text file = front::Visible(encoding::PathToText(qurno_file));
  std::size_t skipped = 0;
  std::size_t odd = 0;
  const auto count_the_rest = [&] {
    if (skipped > front::kSkippedLinesPrinted) {
      output.err(file + ": " + front::MoreSkippedLines(skipped - front::kSkippedLinesPrinted));
    }
    if (odd > front::kSkippedLinesPrinted) {
      output.err(file + ": " + front::MoreOddCounts(odd - front::kSkippedLinesPrinted));
    }
    skipped = 0;
    odd = 0;
  };
  data::CommandContext warning = context;
  warning.qurno_file_may_be_pipe = true;
  warning.skipped_line = [&](std::size_t line_number, const Text& line) {
    if (++skipped <= front::kSkippedLinesPrinted) {
      output.err(front::SkippedLineWarning(file, line_number, line));
    }
  };
  warning.odd_count = [&](std::size_t line_number, const Text& line, data::OddCount why) {
    if (++odd <= front::kSkippedLinesPrinted) {
      output.err(front::OddCountWarning(file, line_number, line, why));
    }
  };
  warning.show_notice = [&](const Text& notice) {
    count_the_rest();
    context.show_notice(notice);
  };
  try {
    const Outcome outcome = command(warning);
    count_the_rest();
    return outcome;
  } catch (...) {
    count_the_rest();
    throw;
  }
}

Outcome Convert(const data::CommandContext& context, const Arguments& arguments,
                const Output& output) {
  const data::Path& qurno_file = arguments.operands[0];
  return TellingSkippedLines(context, qurno_file, output, [&](const data::CommandContext& telling) {
    return convert::ConvertLog(telling, arguments.position, qurno_file);
  });
}

Outcome History(const data::CommandContext& context, const Arguments&, const Output& output) {
  std::vector<data::EarlierState> states;
  const Outcome outcome = data::ListHistory(context, &states);
  for (const data::EarlierState& state : states) output.out(front::HistoryLine(state));
  return outcome;
}

Outcome Restore(const data::CommandContext& context, const Arguments& arguments, const Output&) {
  return data::RestoreBackup(
      context, arguments.operands.empty() ? 1 : *ParseStateNumber(arguments.operands[0]));
}

Outcome Diff(const data::CommandContext& context, const Arguments& arguments,
             const Output& output) {
  const data::Path& qurno_file = arguments.operands[0];
  std::vector<convert::CountChange> changes;
  const Outcome outcome =
      TellingSkippedLines(context, qurno_file, output, [&](const data::CommandContext& telling) {
        return convert::DiffLog(telling, arguments.position, qurno_file, &changes);
      });
  if (outcome != Outcome::kFinished) return outcome;
  const convert::ChangeSummary summary = convert::Summarise(changes);
  for (const convert::CountChange& change : summary.listed) {
    output.out(Text(convert::kMaterialCatalogue[static_cast<std::size_t>(change.key)]) + "\t" +
               front::Visible(change.now) + "\t" + front::Visible(change.after));
  }
  for (const Text& line : convert::ClosingLines(summary)) output.out(line);
  return outcome;
}

Outcome Export(const data::CommandContext& context, const Arguments& arguments,
               const Output& output) {
  const data::Path& qurno_file = arguments.operands[0];
  // Each count left out is told before the closing notice.
  std::vector<convert::CountChange> left_out;
  data::CommandContext warning = context;
  warning.show_notice = [&](const Text& notice) {
    const Text file = front::Visible(encoding::PathToText(qurno_file));
    for (const convert::CountChange& count : left_out) {
      output.err(file + ": " + Text(texts::kWarningCountNotExported) + ": " +
                 Text(convert::kMaterialCatalogue[static_cast<std::size_t>(count.key)]) + "," +
                 front::Visible(count.now));
    }
    context.show_notice(notice);
  };
  return convert::ExportHoldings(
      warning, arguments.position, qurno_file,
      arguments.option ? platform::TakenName::kReplace : platform::TakenName::kRefuse, &left_out);
}

constexpr std::array<Command, 8> kCommands{{
    {"names", false, 0, 0, "", Option::kNone, Names, false},
    {"show", true, 0, 0, "--from", Option::kValue, Show, false},
    {"init", true, 0, 0, "", Option::kNone, Initialize, true},
    {"convert", true, 1, 0, "", Option::kNone, Convert, true},
    {"history", false, 0, 0, "", Option::kNone, History, false},
    {"restore", false, 1, 1, "", Option::kNone, Restore, true},
    {"diff", true, 1, 0, "", Option::kNone, Diff, false},
    {"export", true, 1, 0, "--force", Option::kFlag, Export, true},
}};

std::optional<int> ParsePosition(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + data::kSlotCount) return std::nullopt;
  return text[0] - '1';
}

// The arguments of command, from args[next] on: its option where given
// first, its slot, its operands; nothing when they do not fit.
std::optional<Arguments> ParseArguments(const Command& command,
                                        const std::vector<std::string>& args, std::size_t next) {
  Arguments arguments;
  if (command.option_kind != Option::kNone && next < args.size() && args[next] == command.option) {
    arguments.option = true;
    ++next;
    if (command.option_kind == Option::kValue) {
      if (next >= args.size() || !ParseStateNumber(args[next])) return std::nullopt;
      arguments.option_value = args[next++];
    }
  }
  const std::size_t most = (command.takes_slot ? 1U : 0U) + command.operands;
  const std::size_t given = args.size() - next;
  if (given > most || given + command.optional_operands < most) return std::nullopt;
  if (command.takes_slot) {
    const std::optional<int> position = ParsePosition(args[next++]);
    if (!position) return std::nullopt;
    arguments.position = *position;
  }
  arguments.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  // The only operands that may be left out are states' numbers.
  if (command.optional_operands > 0 && !arguments.operands.empty() &&
      !ParseStateNumber(arguments.operands.back())) {
    return std::nullopt;
  }
  return arguments;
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

// Tells on standard error how a run of command ended where it did not say
// so itself: its error, or the closing notice that standard output did not
// take (untold_notice). Returns the exit status.
int Told(const front::RunResult& result, const Command& command,
         const std::optional<Text>& untold_notice, const Output& output) {
  const bool failed = result.kind == front::RunResult::Kind::kFailed;
  if (untold_notice) {
    output.err(front::WithFullStop(FillIn(texts::kErrorCannotWrite, texts::kStandardOutput)));
    if (result.kind == front::RunResult::Kind::kFinished && command.changes_files) {
      output.err(*untold_notice);
      return kExitDoneUntold;
    }
    if (!failed) return kExitError;
  }
  if (failed) {
    // A file name, and the path an error names, show control characters
    // visibly, as names and counts do; the cause, when there is one, has a
    // line of its own.
    const Text error = front::Visible(result.error);
    output.err(result.file.empty() ? error : front::Visible(result.file) + ": " + error);
    if (!result.cause.empty()) output.err(front::Visible(result.cause));
  }
  return ExitStatus(result);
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
  const std::optional<Arguments> parsed = ParseArguments(*command, args, next + 1);
  if (!parsed) return usage(kExitUsage);
  const Arguments& arguments = *parsed;

  // Inside the command, a line of its answer that cannot be written to
  // standard output is an error that ends it: the user would not learn what
  // happened.
  const Output checked{[&](const Text& line) {
                         if (!output.out(line)) throw Error(cannot_write_output);
                         return true;
                       },
                       output.err};
  // A notice ends the command, so one that cannot be written is told after
  // it, by how it ended: where the command made its change, the change
  // must not look undone (a retry would back up the changed file over the
  // backup of the state before).
  std::optional<Text> untold_notice;
  const ShowNotice show_notice = [&](const Text& notice) {
    if (!output.out(notice)) untold_notice = notice;
  };
  const std::optional<data::Path> found_folder =
      given_folder ? given_folder : front::CommandLineFolder(program_folder, current_folder);
  const data::Path folder = found_folder.value_or(program_folder);
  const data::CommandContext context{folder, show_notice};
  const front::RunResult result = front::ResultOf([&] {
    if (!data::IsZanmoFolder(folder)) {
      context.show_notice(Text(texts::kNoticeOutsideLine1));
      if (!found_folder) output.err(Text(texts::kHintFolderOption));
      return Outcome::kStopped;
    }
    return command->run(context, arguments, checked);
  });
  return Told(result, *command, untold_notice, output);
}

}  // namespace qz::cli
