/*
 * Joins the table kControls to the commands of the convert and data layers. Create opens the tool
 * folder, decides the state and keeps the folder's identity in read_from_; each command then gets
 * a fresh data::CommandContext from Context, which carries that identity, the hooks and the notice
 * function. A command that finds another folder sets folder_changed_, which the window collects
 * with TakeFolderChanged before it calls Create again. The remaining functions look up rows of the
 * table, press buttons and fit the labels.
 */
#include "front/form_logic.h"

#include <memory>
#include <string_view>
#include <utility>

#include "convert/convert.h"
#include "convert/diff.h"
#include "data/profile.h"
#include "front/skipped_lines.h"
#include "platform/platform.h"

namespace qz::front {

const ControlEntry& EntryOf(Control control) { return kControls[control.index()]; }
// Checked while compiling. RowNamed returns the first match, so a second row named "Edit1" would
// resolve to row 4 instead of its own place and stop the build.
static_assert([] {
  for (const ControlEntry& entry : kControls) {
    // Each row has a name of its own, and the control a label names is a row.
    if (ControlOf(entry).index() != static_cast<std::size_t>(&entry - kControls.data())) {
      return false;
    }
    // RowNamed answers kControls.size() for an unknown name; without this test
    // EntryOf(BuddyOf(entry)) could read past the table.
    if (RowNamed(entry.buddy) == kControls.size()) return false;
    // A label names a control and a button does something; no other
    // control does. (That a command button has its command is a test's:
    // with the sanitizers, a function pointer is no constant here.)
    if ((entry.kind == ControlKind::kLabel) == (entry.buddy == entry.name)) return false;
    if ((entry.kind == ControlKind::kButton) == (entry.action == ButtonAction::kNone)) return false;
  }
  return true;
}());

void PressButton(const ControlEntry& entry, const std::function<void()>& browse,
                 const std::function<void()>& exit,
                 const std::function<void(const ControlEntry&)>& command,
                 const std::function<void()>& history) {
  switch (entry.action) {
    case ButtonAction::kBrowse:
      browse();
      break;
    case ButtonAction::kExit:
      exit();
      break;
    case ButtonAction::kCommand:
      command(entry);
      break;
    case ButtonAction::kHistory:
      history();
      break;
    case ButtonAction::kNone:
      break;
  }
}

Control ExitButton() {
  for (const ControlEntry& entry : kControls) {
    if (entry.action == ButtonAction::kExit) return ControlOf(entry);
  }
  return Control("Button3");
}

Outcome ConvertCommand(const FormLogic& logic, const CommandInput& input,
                       const CommandHooks& hooks) {
  return logic.Convert(input.position, input.qurno_file, hooks);
}

Outcome PreviewCommand(const FormLogic& logic, const CommandInput& input,
                       const CommandHooks& hooks) {
  return logic.Preview(input.position, input.qurno_file, hooks);
}

Control ConvertButton() {
  for (const ControlEntry& entry : kControls) {
    // Found by its function, not its name, so ConvertCommand has to stay in a single row for the
    // answer to be unambiguous.
    if (entry.command == ConvertCommand) return ControlOf(entry);
  }
  return Control("Button2");
}

Outcome InitializeCommand(const FormLogic& logic, const CommandInput& input,
                          const CommandHooks& hooks) {
  return logic.Initialize(input.position, hooks);
}

Box ScaledBox(Control control, int line_height) {
  const ControlEntry& entry = EntryOf(control);
  Box box = ScaleToLineHeight(entry.design, line_height);
  if (entry.kind == ControlKind::kLabel) {
    // The field's left edge is scaled by itself and the label's scaled left taken off, so the
    // label ends exactly where the field starts, whatever the rounding.
    box.width = ScaleToLineHeight(EntryOf(BuddyOf(entry)).design, line_height).left - box.left;
  }
  return box;
}

int LabelFontPixels(int font_pixels, int line_height,
                    const std::function<int(int pixels, std::string_view caption)>& text_width) {
  const auto fits = [&](int pixels) {
    for (const ControlEntry& label : kControls) {
      if (label.kind != ControlKind::kLabel) continue;
      if (text_width(pixels, label.caption) > ScaledBox(ControlOf(label), line_height).width)
        return false;
    }
    return true;
  };
  // Steps down one pixel at a time: from 12, with captions that first fit at 10, it measures 12,
  // 11 and 10. At kSmallestLabelPixels it stops without measuring, so a caption may still be too
  // wide there; a font already that small or smaller comes back unchanged.
  int pixels = font_pixels;
  while (pixels > kSmallestLabelPixels && !fits(pixels)) --pixels;
  return pixels;
}

bool Shows(FormState state, Control control) {
  const ShownIn shown = EntryOf(control).shown;
  return state == FormState::kOutside ? shown.outside : shown.ready;
}

Text OutsideNotice() {
  return Text(texts::kNoticeOutsideLine1) + "\r\n" + Text(texts::kNoticeOutsideLine2);
}

FormLogic::FormLogic(std::optional<data::Path> tool_folder, ShowNotice show_notice)
    : tool_folder_(std::move(tool_folder)), show_notice_(std::move(show_notice)) {}

FormView FormLogic::Create() const {
  const data::Path tool_folder = Context().tool_folder;
  // Cleared first, so that every way out to the Outside view leaves no identity of an earlier
  // folder behind.
  read_from_.reset();
  folder_changed_ = false;
  // Outside: the notice, and only 終了.
  const auto outside = [](Text notice) {
    FormView view;
    view.state = FormState::kOutside;
    view.notice = std::move(notice);
    view.focus = Control("Button3");
    return view;
  };
  // One folder for the look and the names, and its identity for the
  // commands.
  std::unique_ptr<platform::Folder> folder;
  try {
    folder = std::make_unique<platform::Folder>(tool_folder);
  } catch (const FileError& error) {
    // A folder that is there but may not be used: its reason.
    if (error.kind != FileErrorKind::kPathNotFound) return outside(error.what());
  }
  if (!folder || !data::IsZanmoFolder(*folder)) return outside(OutsideNotice());
  // Taken now because the folder is moved into CharacterNamesIn below and can't be asked
  // afterwards.
  const platform::FolderIdentity identity = folder->Id();
  std::array<Text, data::kSlotCount> names;
  try {
    names = data::CharacterNamesIn(std::move(folder));
  } catch (const Error& error) {
    // A folder the names may not be read from: its reason.
    return outside(error.what());
  }
  // Set only once the names have been read, so an identity is kept only for a folder that gave a
  // Ready view.
  read_from_ = identity;
  FormView view;
  view.state = FormState::kReady;
  for (const Text& name : names) view.entries.push_back(name);
  view.selected = 0;
  view.focus = Control("ComboBox1");
  return view;
}

Outcome FormLogic::Convert(int position, const data::Path& qurno_file,
                           const CommandHooks& hooks) const {
  LineReport report;
  data::CommandContext context = Context(hooks);
  report.Collect(context);
  // Replaces the plain notice function from Context. The report is joined in when a notice is
  // shown, so it holds the lines collected by then; report is captured by reference and has to
  // outlive the command's run.
  context.show_notice = [this, &report](const Text& notice) {
    show_notice_(WithLineReport(notice, report));
  };
  return convert::ConvertLog(context, position, QurnoFileFor(qurno_file, context.tool_folder));
}

data::Path QurnoFileFor(const data::Path& typed, const data::Path& tool_folder) {
  if (typed.empty() || platform::FileExists(typed)) return typed;
  const std::string_view separators = platform::kPathSeparators;
  // A leading separator makes a name absolute. A colon does so only where the platform counts it
  // among its separators; there "C:a.txt" is left as typed, while elsewhere it is an ordinary
  // relative name. typed[0] exists, as empty names have returned above.
  const bool absolute =
      separators.find(typed[0]) != std::string_view::npos ||
      (separators.find(':') != std::string_view::npos && typed.find(':') != data::Path::npos);
  // Plain joining, which relies on tool_folder ending with its separator: "a.txt" with "/zanmo/"
  // gives "/zanmo/a.txt".
  return absolute ? typed : tool_folder + typed;
}

Outcome FormLogic::Preview(int position, const data::Path& qurno_file,
                           const CommandHooks& hooks) const {
  LineReport report;
  data::CommandContext context = Context(hooks);
  report.Collect(context);
  std::vector<convert::CountChange> changes;
  const Outcome outcome = convert::DiffLog(context, position, qurno_file, &changes);
  // A stopped or refused preview opens no box. The hook may be empty, and calling an empty
  // std::function would throw.
  if (outcome == Outcome::kFinished && hooks.preview) hooks.preview(PreviewOf(changes, report));
  return outcome;
}

Outcome FormLogic::Initialize(int position, const CommandHooks& hooks) const {
  return data::InitializeHoldings(Context(hooks), position);
}

void FormLogic::SetToolFolder(std::optional<data::Path> tool_folder) {
  // read_from_ keeps the former folder's identity until Create runs, so Create has to come before
  // the next command.
  tool_folder_ = std::move(tool_folder);
}

Outcome FormLogic::EarlierStates(std::vector<data::EarlierState>* states) const {
  return data::ListHistory(Context(), states);
}

Outcome FormLogic::Restore(int number, const CommandHooks& hooks) const {
  return data::RestoreBackup(Context(hooks), number);
}

// Reads and clears in one atomic step, so a change that a command's thread reports meanwhile is
// not lost between the two.
bool FormLogic::TakeFolderChanged() { return folder_changed_.exchange(false); }

Outcome FormLogic::Undo(const data::Written& written, const CommandHooks& hooks) const {
  return data::UndoCommand(Context(hooks), written);
}

data::CommandContext FormLogic::Context(const CommandHooks& hooks) const {
  data::CommandContext context{tool_folder_ ? *tool_folder_ : data::ToolFolder(), show_notice_};
  context.stop = hooks.stop;
  context.waiting = hooks.waiting;
  context.written = hooks.written;
  context.after_wait = hooks.after_wait;
  context.folder_identity = read_from_;
  // Holds this, so the FormLogic must outlive each command that was given the context. It may run
  // on the command's thread, hence the atomic flag.
  context.folder_changed = [this] { folder_changed_ = true; };
  return context;
}

}  // namespace qz::front
