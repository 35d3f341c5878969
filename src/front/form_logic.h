// Form1 without a toolkit: its controls as one table, the two states and
// what each shows, and what its handlers do. A front-end creates the
// controls from kControls, shows the FormView that FormLogic::Create hands
// it, and calls FormLogic's commands from its buttons; every handler runs
// through RunHandler (front/runner.h), over the one place where errors
// are caught.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/texts.h"
#include "data/holdings.h"
#include "front/layout.h"
#include "front/preview.h"
#include "front/runner.h"

namespace qz::front {

// A control of the window: a row of kControls, named as the row names it
// (Control("Button4")). A name that no row has does not compile.
class Control {
 public:
  consteval explicit Control(const char* name);
  // The control of the row at index of kControls.
  static constexpr Control At(std::size_t index) { return Control(index); }
  // Its row's place in kControls, which is also the order of creation.
  constexpr std::size_t index() const { return index_; }
  constexpr bool operator==(const Control&) const = default;

 private:
  constexpr explicit Control(std::size_t index) : index_(index) {}
  std::size_t index_;
};

class FormLogic;
struct CommandHooks;

// How a front-end makes a control.
enum class ControlKind {
  kLabel,      // a caption that names the control after it (its buddy)
  kNotice,     // Label3: fills the client area, centred across and down,
               // wrapped at word boundaries, CR LF starting a new line
  kSelector,   // the editable drop-down list of the seven names
  kFileField,  // the one-line field holding the Qurno file's path
  kButton,
};

// What pressing a button does.
enum class ButtonAction {
  kNone,     // not a button
  kBrowse,   // the open-file dialog, whose choice goes into the file field
  kExit,     // closes the window; Esc presses it from anywhere
  kCommand,  // runs the row's command on a thread of its own
  kHistory,  // the history box, which restores the state chosen there (RunHistory)
};

// What a command button hands its command: the selector's position and the
// file field's text as a system path.
struct CommandInput {
  int position = -1;
  data::Path qurno_file;
};
// A command button's command, run by the window with FormLogic's hooks.
using ButtonCommand = Outcome (*)(const FormLogic& logic, const CommandInput& input,
                                  const CommandHooks& hooks);

// 変換 and 初期化 as button commands: FormLogic::Convert and
// FormLogic::Initialize.
Outcome ConvertCommand(const FormLogic& logic, const CommandInput& input,
                       const CommandHooks& hooks);
Outcome InitializeCommand(const FormLogic& logic, const CommandInput& input,
                          const CommandHooks& hooks);
// 確認 as a button command: FormLogic::Preview.
Outcome PreviewCommand(const FormLogic& logic, const CommandInput& input,
                       const CommandHooks& hooks);

// Which states show a control.
struct ShownIn {
  bool outside;
  bool ready;
};
inline constexpr ShownIn kOnlyOutside{true, false};
inline constexpr ShownIn kOnlyReady{false, true};
inline constexpr ShownIn kAlways{true, true};

// One control: its name (also the name of each front-end's member for it),
// its kind, its place as drawn (see layout.h), its caption in code page 932
// (empty: none), its place in the tab order (-1: it takes no focus), the
// states that show it, the name of the control a label names (its own for
// the others), and what a button does.
struct ControlEntry {
  std::string_view name;
  ControlKind kind;
  Box design;
  std::string_view caption;
  int tab_order;
  ShownIn shown;
  std::string_view buddy;
  ButtonAction action = ButtonAction::kNone;
  ButtonCommand command = nullptr;
  // What the control does, for screen readers (its accessible
  // description); empty where its caption says it all. A command button's
  // row says what its command changes.
  std::string_view description = {};
};

// Every control in creation order. The tab order follows the creation order
// of the controls that take the focus, so a front-end may walk the table.
// Both windows make their controls, their tab order, the boxes they sit in
// and what their buttons do from this table alone: a new command button is
// a row here (with its box and its caption among the texts), its command,
// and in each window a member of its name (Unit1.h, Unit1_win32.h), bound
// to its row by that name.
inline constexpr auto kControls = std::to_array<ControlEntry>({
    {"Label1", ControlKind::kLabel, kLabel1Box, texts::kLabelCharacterName, -1, kOnlyReady,
     "ComboBox1"},
    {"Label2", ControlKind::kLabel, kLabel2Box, texts::kLabelQurnoFile, -1, kOnlyReady, "Edit1"},
    {"Label3", ControlKind::kNotice, kLabel3Box, {}, -1, kOnlyOutside, "Label3"},
    {"ComboBox1", ControlKind::kSelector, kComboBox1Box, {}, 0, kOnlyReady, "ComboBox1"},
    {"Edit1", ControlKind::kFileField, kEdit1Box, {}, 1, kOnlyReady, "Edit1"},
    {"Button1", ControlKind::kButton, kButton1Box, texts::kButtonBrowse, 2, kOnlyReady, "Button1",
     ButtonAction::kBrowse, nullptr, texts::kDescriptionBrowse},
    {"Button2", ControlKind::kButton, kButton2Box, texts::kButtonConvert, 3, kOnlyReady, "Button2",
     ButtonAction::kCommand, ConvertCommand, texts::kDescriptionConvert},
    {"Button3", ControlKind::kButton, kButton3Box, texts::kButtonExit, 4, kAlways, "Button3",
     ButtonAction::kExit},
    {"Button4", ControlKind::kButton, kButton4Box, texts::kButtonInitialize, 5, kOnlyReady,
     "Button4", ButtonAction::kCommand, InitializeCommand, texts::kDescriptionInitialize},
    {"Button5", ControlKind::kButton, kButton5Box, texts::kButtonPreview, 6, kOnlyReady, "Button5",
     ButtonAction::kCommand, PreviewCommand, texts::kDescriptionPreview},
    {"Button6", ControlKind::kButton, kButton6Box, texts::kButtonHistory, 7, kOnlyReady, "Button6",
     ButtonAction::kHistory, nullptr, texts::kDescriptionHistory},
});

// The row of kControls named name, or kControls.size() where none is.
constexpr std::size_t RowNamed(std::string_view name) {
  std::size_t row = 0;
  while (row < kControls.size() && kControls[row].name != name) ++row;
  return row;
}

consteval Control::Control(const char* name) : index_(RowNamed(name)) {
  if (index_ == kControls.size()) throw "no row of kControls has this name";
}

// The control of entry, a row of kControls.
constexpr Control ControlOf(const ControlEntry& entry) { return Control::At(RowNamed(entry.name)); }

// The control entry names, a row of kControls: its buddy.
constexpr Control BuddyOf(const ControlEntry& entry) { return Control::At(RowNamed(entry.buddy)); }

// The entry of kControls for control.
const ControlEntry& EntryOf(Control control);

// Presses the button entry is: browse, exit and the history box are the
// window's own; a command button is handed to command. Any other control
// does nothing.
void PressButton(const ControlEntry& entry, const std::function<void()>& browse,
                 const std::function<void()>& exit,
                 const std::function<void(const ControlEntry&)>& command,
                 const std::function<void()>& history);

// The button whose action is kExit (Button3), which Esc presses.
Control ExitButton();

// The button whose command is ConvertCommand (Button2), which 変換 in the
// 確認 box presses.
Control ConvertButton();

// Where control goes in a window whose font has a text line line_height
// pixels high: its drawn place scaled by ScaleToLineHeight. A label is as
// wide as the room up to the field it names (its buddy: ComboBox1 for
// Label1, Edit1 for Label2): its drawn width fits the narrow Japanese font
// it was drawn with, not most machines' fonts.
Box ScaledBox(Control control, int line_height);

// The labels keep the window's font where their captions fit their boxes.
// The layout was drawn for a narrower Japanese font than most machines have,
// so where a caption is wider than its label's ScaledBox, both labels get the
// largest smaller size, down to kSmallestLabelPixels, at which both fit.
// font_pixels is the window's font size; text_width(pixels, caption) is the
// width of a caption (code page 932) in the window's font at that size.
inline constexpr int kSmallestLabelPixels = 8;
int LabelFontPixels(int font_pixels, int line_height,
                    const std::function<int(int pixels, std::string_view caption)>& text_width);

// One choice of the open-file dialog: the name the user reads and the
// pattern of the names it lists ("*.*" lists every name, with a dot or not).
struct FileFilter {
  std::string_view name;
  std::string_view pattern;
};
// The dialog's two choices; the first is selected at the first use.
inline constexpr std::array<FileFilter, 2> kOpenDialogFilters{{
    {texts::kFilterTxt, "*.txt"},
    {texts::kFilterAll, "*.*"},
}};

// Outside: SaveData.ini is missing, only the notice and the exit button.
// Ready: the selector, the file field and the four buttons.
enum class FormState { kOutside, kReady };

// True when control is visible in state, as its row says: Label3 and
// Button3 when Outside, everything but Label3 when Ready.
bool Shows(FormState state, Control control);

// What the window shows once FormCreate has run.
struct FormView {
  FormState state = FormState::kOutside;
  Text notice;                // Label3's text (lines joined by CR LF); empty when Ready
  std::vector<Text> entries;  // ComboBox1's entries; the seven names when Ready
  int selected = -1;          // ComboBox1's selected position; 0 when Ready
  Control focus = Control("Button3");

  bool operator==(const FormView&) const = default;
};

// "動作に必要なファイルが見つかりません" CR LF "Zanmoのフォルダに入れて使用するツールです".
Text OutsideNotice();

// What a window hands a command that runs on a thread of its own
// (front/command_thread.h): the request to stop it before it writes, and
// who to tell when it waits for another command and what it wrote (see
// data::CommandContext), and where 確認 shows its box (returning once it is
// closed). Each may be empty.
struct CommandHooks {
  std::stop_token stop;
  std::function<void()> waiting;
  std::function<void(const data::Written&)> written;
  std::function<void(const Preview&)> preview = {};
  std::function<bool()> after_wait = {};
};

// The Qurno file a name typed into the file field stands for: the name
// itself where it names a file from the current folder, is absolute or is
// empty; otherwise (a relative name found nowhere from the current folder)
// that name in tool_folder, Zanmo's folder, which the window's title names.
data::Path QurnoFileFor(const data::Path& typed, const data::Path& tool_folder);

// The window's logic. tool_folder is the folder holding Zanmo's files,
// ending with its separator; without one, every call works out the
// program's own folder afresh. show_notice shows the commands' notices.
class FormLogic {
 public:
  FormLogic(std::optional<data::Path> tool_folder, ShowNotice show_notice);

  // FormCreate's decision, made once: Outside when the tool folder holds no
  // SaveData.ini (focus on Button3), otherwise Ready with the seven names
  // read as data::CharacterNamesIn reads them, the first selected (focus on
  // ComboBox1). Both are looked at through one folder opened at the tool
  // folder, whose identity the commands compare theirs with.
  //
  // Every front-end's FormCreate centres the window on the screen (outer
  // size, CentredOrigin) and shows this view: Label3's notice, the
  // selector's entries and selected position, the controls Shows() names
  // for the state, and the focus. Outside, Label3 fills the client area and
  // the exit button lies above it.
  FormView Create() const;

  // Button2Click (変換): the convert command for the selector's position and
  // the file field's text as a system path (QurnoFileFor: a relative name
  // not found from the current folder is Zanmo's folder's). Raises what the
  // command raises. When the file had lines that name no known material, or
  // counts that are odd, the closing notice lists them below 変換終了
  // (WithLineReport, front/skipped_lines.h).
  Outcome Convert(int position, const data::Path& qurno_file, const CommandHooks& hooks = {}) const;

  // 確認: what Convert would do for the same position and file, shown
  // through hooks.preview (PreviewOf), with the lines Convert would tell;
  // it writes nothing and takes no lock (convert::DiffLog). Its notices (no
  // slot, no file, no OwnMaterial.ini) are Convert's, as are its errors for
  // a Qurno file that cannot be read; they end it without a box.
  Outcome Preview(int position, const data::Path& qurno_file, const CommandHooks& hooks = {}) const;

  // Button4Click (初期化): the initialise command for the selector's position.
  // Raises what the command raises.
  Outcome Initialize(int position, const CommandHooks& hooks = {}) const;

  // 元に戻す on the closing notice of 変換 or 初期化: puts OwnMaterial.ini back
  // as it was before the command that left written, while it is still as
  // that command left it (data::UndoCommand). Raises what it raises.
  Outcome Undo(const data::Written& written, const CommandHooks& hooks = {}) const;

  // 履歴: the earlier states, newest first, into *states, read as
  // data::ListHistory reads them (a notice where there are none, kStopped).
  // Raises what it raises.
  Outcome EarlierStates(std::vector<data::EarlierState>* states) const;

  // 復元 in the history box: earlier state number back as OwnMaterial.ini
  // (data::RestoreBackup), which tells hooks.written what it left, so that
  // 元に戻す is offered. Raises what it raises.
  Outcome Restore(int number, const CommandHooks& hooks = {}) const;

  // Works on tool_folder from now on, as if constructed with it; Create
  // then tells the view for it.
  void SetToolFolder(std::optional<data::Path> tool_folder);

  // True once, after a command found another folder at the tool folder's
  // path than the one Create read the names from (it noticed
  // "Zanmoのフォルダが..." and wrote nothing): the window then shows what
  // Create tells anew. Every command after Create works only on the folder
  // Create read from.
  bool TakeFolderChanged();

 private:
  data::CommandContext Context(const CommandHooks& hooks = {}) const;

  std::optional<data::Path> tool_folder_;
  ShowNotice show_notice_;
  // The folder Create read the names from; set on the window's thread,
  // read by the commands' while no Create runs.
  mutable std::optional<platform::FolderIdentity> read_from_;
  mutable std::atomic<bool> folder_changed_{false};
};

}  // namespace qz::front
