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
// indented). Its lines of commands and exit statuses come from kCommands and
// kExitStatuses; packaging/README-windows.txt.in is checked against them.
constexpr std::string_view kUsageAbout =
    "Runs the commands of the Qurno to Zanmo window on Zanmo's folder.\n"
    "\n"
    "Without --folder, Zanmo's folder is the folder of this program when it holds\n"
    "SaveData.ini (a copy put into Zanmo's folder), else the current folder when it\n"
    "does: the installed program works on Zanmo's folder (such as\n"
    "~/.wine/drive_c/Zanmo) when started there. Where neither holds SaveData.ini,\n"
    "the notice that it is missing is followed by a line naming the folder looked\n"
    "at and one about --folder DIR.\n";

constexpr std::string_view kUsageOperands =
    "SLOT is the character slot, 1 to 7. FILE is the Qurno file, relative to the\n"
    "current folder; - is standard input for convert and diff, and standard output\n"
    "for export (which then gives its closing notice on standard error). Messages\n"
    "are printed as UTF-8; control characters in names, counts and file names are\n"
    "printed as ^ and a letter (ESC as ^[). Results go to standard output; a\n"
    "notice that stops a command, warnings and errors go to standard error. A\n"
    "reader that stops reading early (head) ends the command quietly.\n";

constexpr std::string_view kUsageExamples =
    "Examples:\n"
    "  qurno-to-zanmo-cli diff 2 qurno.txt    what convert 2 qurno.txt would change\n"
    "  qurno-to-zanmo-cli export 2 alice.txt  slot 2's counts, into alice.txt\n"
    "  qurno-to-zanmo-cli show 2 | head -3    the first three materials of slot 2\n"
    "  qurno-to-zanmo-cli show --from 3 2     slot 2's counts in earlier state 3\n"
    "  qurno-to-zanmo-cli restore 3           earlier state 3 back as OwnMaterial.ini\n";

constexpr std::string_view kUsageOptions =
    "Options:\n"
    "  --folder DIR  Zanmo's folder, the one holding SaveData.ini and OwnMaterial.ini\n"
    "  --force       (export) replaces FILE where it exists: the name itself is given\n"
    "                the new file in one step, a symbolic link is not followed\n"
    "  --from N      (show) reads earlier state N, as history numbers it\n"
    "  --help        print this help and exit; after a command, that command's help\n"
    "  --version     print the version and exit\n";

// The exit statuses, with what each means.
struct ExitStatusLine {
  int status;
  std::string_view meaning;
};

constexpr std::array<ExitStatusLine, 5> kExitStatuses{{
    {kExitDone, "the command finished (also when its reader stopped reading early)"},
    {kExitNotice,
     "it stopped on a notice (a file missing, no file given, no earlier\n"
     "state), which goes to standard error"},
    {kExitError,
     "an error ended it, or standard output could not be written;\n"
     "the message goes to standard error"},
    {kExitDoneUntold,
     "init, convert, restore or export made its change, but standard output\n"
     "could not take its closing line: standard error says so and then gives\n"
     "that line"},
    {kExitUsage,
     "the arguments were wrong: standard error names the mistake and the\n"
     "--help to read"},
}};

// A command's arguments once parsed: the slot's selector position, when the
// command takes one, whether its option was given and its value, and its
// other operands.
struct Arguments {
  int position = -1;
  bool option = false;
  std::string option_value;
  std::vector<std::string> operands;
};

// What an option of a command is: none, a flag, or one with a value N.
enum class Option { kNone, kFlag, kValue };

// One command of the companion: its name, whether it takes a SLOT first,
// how many operands follow (and how many of them, a state's number N, may
// be left out), the option it may take right after its name and what it
// is, what it runs inside Zanmo's folder, whether it has changed files
// (Zanmo's, or the one it writes) once it reaches its closing notice, and
// what it does, for the usage: lines without their indent.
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
  std::string_view does;
};

// "-" as FILE.
constexpr std::string_view kDash = "-";

// A file name for a message: control characters visible, and "-" as
// standard input or output's name.
Text Shown(const Text& file) {
  return file == kDash ? Text(texts::kStandardInput) : front::Visible(file);
}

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
  const Text file = Shown(encoding::PathToText(qurno_file));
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
  warning.dash_is_standard_input = true;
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
  const bool to_output = qurno_file == kDash;
  // Each count left out is told before the closing notice, which goes to
  // standard error where standard output takes the file.
  std::vector<convert::CountChange> left_out;
  data::CommandContext warning = context;
  warning.show_notice = [&](const Text& notice) {
    const Text file =
        to_output ? Text(texts::kStandardOutput) : front::Visible(encoding::PathToText(qurno_file));
    for (const convert::CountChange& count : left_out) {
      output.err(file + ": " + Text(texts::kWarningCountNotExported) + ": " +
                 Text(convert::kMaterialCatalogue[static_cast<std::size_t>(count.key)]) + "," +
                 front::Visible(count.now));
    }
    if (to_output) {
      output.err(notice);
    } else {
      context.show_notice(notice);
    }
  };
  if (to_output) {
    return convert::ExportHoldingsTo(
        warning, arguments.position, [&](const Text& bytes) { output.bytes(bytes); }, &left_out);
  }
  return convert::ExportHoldings(
      warning, arguments.position, qurno_file,
      arguments.option ? platform::TakenName::kReplace : platform::TakenName::kRefuse, &left_out);
}

constexpr std::array<Command, 8> kCommands{{
    {"names", false, 0, 0, "", Option::kNone, Names, false,
     "lists the seven characters of SaveData.ini"},
    {"show", true, 0, 0, "--from", Option::kValue, Show, false,
     "lists the character's 59 materials: name, tab, count\n"
     "(empty when OwnMaterial.ini has none); with --from N, in earlier\n"
     "state N instead"},
    {"init", true, 0, 0, "", Option::kNone, Initialize, true,
     "sets the character's counts to 0 (after a backup to OwnMaterial.org)"},
    {"convert", true, 1, 0, "", Option::kNone, Convert, true,
     "writes the Qurno file's counts (after a backup to OwnMaterial.org);\n"
     "each line that names no known material is reported on standard error,\n"
     "and so is each count that is not a whole number of digits (a sign,\n"
     "a point, a quote, letters, empty) or has a field after it (1,500),\n"
     "which is written as it stands all the same; diff reports the same"},
    {"history", false, 0, 0, "", Option::kNone, History, false,
     "lists the earlier states, newest first: number, local date and\n"
     "time, and the command that replaced the state (and its character).\n"
     "State 1 is the backup OwnMaterial.org; the older ones are kept in\n"
     "the folder qurno-to-zanmo-history inside Zanmo's folder"},
    {"restore", false, 1, 1, "", Option::kNone, Restore, true,
     "puts earlier state N (by default 1, the backup OwnMaterial.org)\n"
     "back as OwnMaterial.ini, after backing OwnMaterial.ini up to\n"
     "OwnMaterial.org, so the next restore undoes it"},
    {"diff", true, 1, 0, "", Option::kNone, Diff, false,
     "shows what convert would change, and writes nothing: each material\n"
     "whose count would change (name, tab, count now, tab, count after),\n"
     "in catalogue order, then how many would change, and last how many\n"
     "others would go from no count to 0, in one line"},
    {"export", true, 1, 0, "--force", Option::kFlag, Export, true,
     "writes the character's counts as a new Qurno file, name,count lines\n"
     "in code page 932 with CR LF, in catalogue order; only counts that\n"
     "are whole numbers above 0 (digits only) go out, written as they are,\n"
     "and each other one that is not empty or 0 is reported on standard\n"
     "error. convert reads the file back to the same counts, the others\n"
     "as 0. An existing FILE is refused unless --force is given"},
}};

// lines, each line after the first indented by indent spaces.
std::string Indented(std::string_view lines, std::size_t indent) {
  std::string out;
  for (const char c : lines) {
    out.push_back(c);
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

// "[--folder DIR] convert SLOT FILE": how command is called.
std::string Synopsis(const Command& command) {
  std::string synopsis = "[--folder DIR] " + std::string(command.name);
  if (!command.option.empty()) {
    synopsis +=
        " [" + std::string(command.option) + (command.option_kind == Option::kValue ? " N]" : "]");
  }
  if (command.takes_slot) synopsis += " SLOT";
  for (std::size_t i = 0; i < command.operands; ++i) {
    synopsis += i + command.optional_operands >= command.operands ? " [N]" : " FILE";
  }
  return synopsis;
}

// The usage is put together by appending: g++ 12 at -O3 takes a literal
// added to a temporary string for an overlapping copy (-Wrestrict).
std::string ExitStatusLines() {
  std::string lines = "Exit status:\n";
  for (const ExitStatusLine& line : kExitStatuses) {
    std::string status = std::to_string(line.status);
    status.resize(4, ' ');
    lines.append("  ").append(status).append(Indented(line.meaning, 6)).append("\n");
  }
  lines.pop_back();
  return lines;
}

// The whole usage, of --help.
std::string Usage() {
  std::string usage;
  for (const Command& command : kCommands) {
    usage.append(usage.empty() ? "Usage: " : "  or:  ")
        .append(kProgramName)
        .append(" ")
        .append(Synopsis(command))
        .append("\n");
  }
  usage.append("  or:  ").append(kProgramName).append(" [COMMAND] --help | --version\n\n");
  usage.append(kUsageAbout).append("\nCommands:\n");
  for (const Command& command : kCommands) {
    std::string name(command.name);
    name.resize(9, ' ');
    usage.append("  ").append(name).append(Indented(command.does, 11)).append("\n");
  }
  usage.append("\n").append(kUsageOperands).append("\n").append(kUsageExamples);
  usage.append("\n").append(kUsageOptions).append("\n").append(ExitStatusLines());
  return usage;
}

// The usage of one command, of COMMAND --help.
std::string CommandUsage(const Command& command) {
  std::string usage = "Usage: ";
  usage.append(kProgramName).append(" ").append(Synopsis(command)).append("\n\n");
  usage.append(Indented(command.does, 0)).append(".\n\n").append(kUsageOperands);
  usage.append("\nOptions:\n");
  // The lines of kUsageOptions for --folder and the command's own option.
  const std::string_view options = kUsageOptions;
  for (const std::string_view option : {std::string_view("--folder"), command.option}) {
    if (option.empty()) continue;
    std::string indented = "  ";
    indented.append(option);
    const std::size_t at = options.find(indented);
    const std::size_t next = options.find("\n  --", at + 1);
    usage.append(options.substr(at, next + 1 - at));
  }
  usage.append("\n").append(ExitStatusLines());
  return usage;
}

// An argument mistake: what is wrong, and the command whose usage says how
// it goes (none: the whole usage).
struct Mistake {
  Text what;
  const Command* command = nullptr;
};

bool LooksLikeOption(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || (arg[1] < '0' || arg[1] > '9'));
}

// An argument as a message shows it.
Text ShownArgument(const std::string& arg) { return front::Visible(encoding::PathToText(arg)); }

std::optional<int> ParsePosition(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + data::kSlotCount) return std::nullopt;
  return text[0] - '1';
}

// The arguments of command, from args[next] on: its option where given
// first, its slot, its operands. Raises Mistake when they do not fit.
Arguments ParseArguments(const Command& command, const std::vector<std::string>& args,
                         std::size_t next) {
  Arguments arguments;
  const auto wrong = [&](std::string_view pattern, const std::string& arg = {}) {
    return Mistake{pattern.find('%') == std::string_view::npos
                       ? Text(pattern)
                       : FillIn(pattern, ShownArgument(arg)),
                   &command};
  };
  if (!command.option.empty() && next < args.size() && args[next] == command.option) {
    arguments.option = true;
    ++next;
    if (command.option_kind == Option::kValue) {
      if (next >= args.size()) throw wrong(texts::kArgumentNoState);
      if (!ParseStateNumber(args[next])) throw wrong(texts::kArgumentBadState, args[next]);
      arguments.option_value = args[next++];
    }
  }
  for (std::size_t i = next; i < args.size(); ++i) {
    if (!LooksLikeOption(args[i])) continue;
    throw wrong(
        args[i] == command.option ? texts::kArgumentOptionPlace : texts::kArgumentUnknownOption,
        args[i]);
  }
  if (command.takes_slot) {
    if (next >= args.size()) throw wrong(texts::kArgumentNoSlot);
    const std::optional<int> position = ParsePosition(args[next]);
    if (!position) throw wrong(texts::kArgumentBadSlot, args[next]);
    arguments.position = *position;
    ++next;
  }
  for (std::size_t i = 0; i < command.operands; ++i, ++next) {
    // The operands that may be left out are states' numbers.
    const bool state = i + command.optional_operands >= command.operands;
    if (next >= args.size()) {
      if (state) break;
      throw wrong(texts::kArgumentNoFile);
    }
    if (state && !ParseStateNumber(args[next])) throw wrong(texts::kArgumentBadState, args[next]);
    arguments.operands.push_back(args[next]);
  }
  if (next < args.size()) throw wrong(texts::kArgumentExtra, args[next]);
  return arguments;
}

// What the arguments ask for: the version, a usage, or a command with its
// arguments on a folder (none given: the folder is looked for). Raises
// Mistake.
struct Request {
  enum class Kind { kVersion, kUsage, kRun } kind = Kind::kRun;
  const Command* command = nullptr;  // kUsage: none for the whole usage
  Arguments arguments = {};
  std::optional<data::Path> folder = {};
};

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

Request Parse(const std::vector<std::string>& args) {
  Request request;
  std::size_t next = 0;
  if (!args.empty() && args[0] == "--version") {
    if (args.size() > 1) throw Mistake{FillIn(texts::kArgumentExtra, ShownArgument(args[1]))};
    return {Request::Kind::kVersion};
  }
  if (next < args.size() && args[next] == "--folder") {
    // An empty folder is none, as in the window.
    if (next + 1 >= args.size() || args[next + 1].empty()) {
      throw Mistake{Text(texts::kArgumentNoFolder)};
    }
    request.folder = front::WithSeparator(args[next + 1]);
    next += 2;
  }
  if (next < args.size() && IsHelp(args[next])) return {Request::Kind::kUsage};
  if (next >= args.size()) throw Mistake{Text(texts::kArgumentNoCommand)};
  for (const Command& candidate : kCommands) {
    if (args[next] == candidate.name) request.command = &candidate;
  }
  if (!request.command) {
    throw Mistake{FillIn(LooksLikeOption(args[next]) ? texts::kArgumentUnknownOption
                                                     : texts::kArgumentUnknownCommand,
                         ShownArgument(args[next]))};
  }
  for (std::size_t i = next + 1; i < args.size(); ++i) {
    if (IsHelp(args[i])) return {Request::Kind::kUsage, request.command};
  }
  request.arguments = ParseArguments(*request.command, args, next + 1);
  return request;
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

// What a run of a command told as it went, for Told.
struct Told {
  std::vector<Text> notices;  // in order
  bool reader_gone = false;   // standard output's reader stopped reading
};

// Tells how a run of command ended: the notices it gave, on standard
// output where it finished (its closing notice) and on standard error where
// it stopped on one, then its error. Returns the exit status.
int Tell(const front::RunResult& result, const Command& command, const Told& told,
         const Output& output) {
  if (told.reader_gone) return kExitDone;
  const bool finished = result.kind == front::RunResult::Kind::kFinished;
  for (const Text& notice : told.notices) {
    if (!finished) {
      output.err(notice);
    } else if (!output.out(notice)) {
      if (output.reader_gone && output.reader_gone()) return kExitDone;
      // The change must not look undone: a retry would back up the changed
      // file over the backup of the state before.
      output.err(front::WithFullStop(FillIn(texts::kErrorCannotWrite, texts::kStandardOutput)));
      if (!command.changes_files) return kExitError;
      output.err(notice);
      return kExitDoneUntold;
    }
  }
  if (result.kind == front::RunResult::Kind::kFailed) {
    // A file name, and the path an error names, show control characters
    // visibly, as names and counts do; the cause, when there is one, has a
    // line of its own.
    const Text error = front::Visible(result.error);
    output.err(result.file.empty() ? error : Shown(result.file) + ": " + error);
    if (!result.cause.empty()) output.err(front::Visible(result.cause));
  }
  return ExitStatus(result);
}

// Where the folder is not Zanmo's: the line that says why, naming the
// folder: it is missing, or SaveData.ini is missing in it.
Text WhyNotZanmosFolder(const data::Path& folder) {
  const Text shown = front::Visible(encoding::PathToText(folder.empty() ? "./" : folder));
  if (!platform::FolderExists(folder)) {
    return shown + ": " + front::WithFullStop(Text(texts::kErrorFolderNotFound));
  }
  return front::WithFullStop(FillIn(texts::kCauseNoSaveData, shown));
}

}  // namespace

int Run(const std::vector<std::string>& args, const std::string& program_folder,
        const std::string& current_folder, const Output& output) {
  const Text cannot_write_output = FillIn(texts::kErrorCannotWrite, texts::kStandardOutput);
  // Prints a text that was asked for: exit status 0, or 2 when it could not
  // be written (0 where its reader stopped reading).
  const auto answer = [&](const Text& text) {
    if (output.out(text) || (output.reader_gone && output.reader_gone())) return kExitDone;
    output.err(front::WithFullStop(cannot_write_output));
    return kExitError;
  };

  Request request;
  try {
    request = Parse(args);
  } catch (const Mistake& mistake) {
    const std::string help =
        std::string(kProgramName) +
        (mistake.command ? " " + std::string(mistake.command->name) : std::string());
    output.err(help + ": " + front::WithFullStop(mistake.what));
    output.err(front::WithFullStop(FillIn(texts::kArgumentSeeHelp, help)));
    return kExitUsage;
  }
  switch (request.kind) {
    case Request::Kind::kVersion:
      return answer(Text(kProgramName) + " " + Text(kVersion));
    case Request::Kind::kUsage:
      return answer(request.command ? CommandUsage(*request.command) : Usage());
    case Request::Kind::kRun:
      break;
  }
  const Command& command = *request.command;

  // Inside the command, a line of its answer that cannot be written to
  // standard output is an error that ends it: the user would not learn what
  // happened; where its reader stopped reading, the command ends quietly.
  Told told;
  const auto written = [&](bool ok) {
    if (ok) return true;
    if (output.reader_gone && output.reader_gone()) {
      told.reader_gone = true;
      throw Stopped();
    }
    throw Error(cannot_write_output);
  };
  const Output checked{[&](const Text& line) { return written(output.out(line)); }, output.err,
                       [&](const Text& bytes) { return written(output.bytes(bytes)); },
                       output.reader_gone};
  // The notices are told once the command has ended, by how it ended.
  const ShowNotice show_notice = [&](const Text& notice) { told.notices.push_back(notice); };
  const std::optional<data::Path> found_folder =
      request.folder ? request.folder : front::CommandLineFolder(program_folder, current_folder);
  const data::Path folder = found_folder.value_or(program_folder);
  const data::CommandContext context{folder, show_notice};
  const front::RunResult result = front::ResultOf([&] {
    if (!data::IsZanmoFolder(folder)) {
      context.show_notice(Text(texts::kNoticeOutsideLine1));
      context.show_notice(WhyNotZanmosFolder(found_folder ? folder : current_folder));
      if (!found_folder) context.show_notice(Text(texts::kHintFolderOption));
      return Outcome::kStopped;
    }
    return command.run(context, request.arguments, checked);
  });
  return Tell(result, command, told, output);
}

}  // namespace qz::cli
