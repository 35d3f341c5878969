#include "front/form_logic.h"

#include <utility>

#include "convert/convert.h"
#include "data/profile.h"
#include "front/skipped_lines.h"

namespace qz::front {

const ControlEntry& EntryOf(Control control) {
  return kControls[static_cast<std::size_t>(control)];
}
static_assert([] {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlEntry& entry = kControls[i];
    if (static_cast<std::size_t>(entry.control) != i) return false;
    // A label names a control and a button does something; no other
    // control does. (That a command button has its command is a test's:
    // with the sanitizers, a function pointer is no constant here.)
    if ((entry.kind == ControlKind::kLabel) == (entry.buddy == entry.control)) return false;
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
    if (entry.action == ButtonAction::kExit) return entry.control;
  }
  return Control::kButton3;
}

Outcome ConvertCommand(const FormLogic& logic, const CommandInput& input,
                       const CommandHooks& hooks) {
  return logic.Convert(input.position, input.qurno_file, hooks);
}

Outcome InitializeCommand(const FormLogic& logic, const CommandInput& input,
                          const CommandHooks& hooks) {
  return logic.Initialize(input.position, hooks);
}

Box ScaledBox(Control control, int line_height) {
  const ControlEntry& entry = EntryOf(control);
  Box box = ScaleToLineHeight(entry.design, line_height);
  if (entry.kind == ControlKind::kLabel) {
    box.width = ScaleToLineHeight(EntryOf(entry.buddy).design, line_height).left - box.left;
  }
  return box;
}

int LabelFontPixels(int font_pixels, int line_height,
                    const std::function<int(int pixels, std::string_view caption)>& text_width) {
  const auto fits = [&](int pixels) {
    for (const ControlEntry& label : kControls) {
      if (label.kind != ControlKind::kLabel) continue;
      if (text_width(pixels, label.caption) > ScaledBox(label.control, line_height).width)
        return false;
    }
    return true;
  };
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
  FormView view;
  if (!data::IsZanmoFolder(tool_folder)) {
    view.state = FormState::kOutside;
    view.notice = OutsideNotice();
    view.focus = Control::kButton3;
    return view;
  }
  std::array<Text, data::kSlotCount> names;
  try {
    names = data::CharacterNamesIn(tool_folder);
  } catch (const Error& error) {
    // A folder the names may not be read from: its reason, and only 終了.
    view.state = FormState::kOutside;
    view.notice = error.what();
    view.focus = Control::kButton3;
    return view;
  }
  view.state = FormState::kReady;
  for (const Text& name : names) view.entries.push_back(name);
  view.selected = 0;
  view.focus = Control::kComboBox1;
  return view;
}

Outcome FormLogic::Convert(int position, const data::Path& qurno_file,
                           const CommandHooks& hooks) const {
  SkippedLines skipped(kSkippedLinesShown);
  data::CommandContext context = Context(hooks);
  context.skipped_line = [&skipped](std::size_t number, const Text& line) {
    skipped.Add(number, line);
  };
  context.show_notice = [this, &skipped](const Text& notice) {
    show_notice_(WithSkippedLines(notice, skipped));
  };
  return convert::ConvertLog(context, position, qurno_file);
}

Outcome FormLogic::Initialize(int position, const CommandHooks& hooks) const {
  return data::InitializeHoldings(Context(hooks), position);
}

void FormLogic::SetToolFolder(std::optional<data::Path> tool_folder) {
  tool_folder_ = std::move(tool_folder);
}

Outcome FormLogic::EarlierStates(std::vector<data::EarlierState>* states) const {
  return data::ListHistory(Context(), states);
}

Outcome FormLogic::Restore(int number, const CommandHooks& hooks) const {
  return data::RestoreBackup(Context(hooks), number);
}

Outcome FormLogic::Undo(const data::Written& written, const CommandHooks& hooks) const {
  return data::UndoCommand(Context(hooks), written);
}

data::CommandContext FormLogic::Context(const CommandHooks& hooks) const {
  data::CommandContext context{tool_folder_ ? *tool_folder_ : data::ToolFolder(), show_notice_};
  context.stop = hooks.stop;
  context.waiting = hooks.waiting;
  context.written = hooks.written;
  return context;
}

}  // namespace qz::front
