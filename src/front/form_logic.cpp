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
    if (static_cast<std::size_t>(kControls[i].control) != i) return false;
  }
  return true;
}());

Box ScaledBox(Control control, int line_height) {
  Box box = ScaleToLineHeight(EntryOf(control).design, line_height);
  const auto stretch_to = [&](Control field) {
    box.width = ScaleToLineHeight(EntryOf(field).design, line_height).left - box.left;
  };
  if (control == Control::kLabel1) stretch_to(Control::kComboBox1);
  if (control == Control::kLabel2) stretch_to(Control::kEdit1);
  return box;
}

int LabelFontPixels(int font_pixels, int line_height,
                    const std::function<int(int pixels, std::string_view caption)>& text_width) {
  const auto fits = [&](int pixels) {
    for (const Control label : {Control::kLabel1, Control::kLabel2}) {
      if (text_width(pixels, EntryOf(label).caption) > ScaledBox(label, line_height).width)
        return false;
    }
    return true;
  };
  int pixels = font_pixels;
  while (pixels > kSmallestLabelPixels && !fits(pixels)) --pixels;
  return pixels;
}

bool Shows(FormState state, Control control) {
  if (state == FormState::kOutside)
    return control == Control::kLabel3 || control == Control::kButton3;
  return control != Control::kLabel3;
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
