// The main window Form1 on Windows, built from the system's own controls: a
// slot selector, a Qurno file field and four buttons, or, outside Zanmo's
// folder, a notice and the exit button. What it shows and does comes from
// front/form_logic.h, shared with the Qt window.
#pragma once

#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>

#include <array>
#include <functional>
#include <optional>

#include "front/form_logic.h"
#include "ui/win32/command_run_win32.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/history_box_win32.h"

class TForm1 {
  // The controls of kControls, in its order, which the members below are.
  std::array<HWND, qz::front::kControls.size()> controls_{};

 public:
  // tool_folder is the folder holding Zanmo's files, ending with its
  // separator; without one every command works out the program's own folder
  // afresh. Creates the window and its controls, still hidden, and runs
  // FormCreate, which decides the state (Outside or Ready) once.
  explicit TForm1(std::optional<qz::data::Path> tool_folder = std::nullopt);
  // Destroys the window if it is still there.
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Form1's own window; null once it has been closed.
  HWND Handle = nullptr;
  // The controls, each the member of the row of kControls that has its
  // name; each is a child window of Handle whose control id is its row's
  // place in front::kControls plus kFirstId.
  HWND& Label1 = controls_[qz::front::Control("Label1").index()];
  HWND& Label2 = controls_[qz::front::Control("Label2").index()];
  HWND& Label3 = controls_[qz::front::Control("Label3").index()];
  HWND& ComboBox1 = controls_[qz::front::Control("ComboBox1").index()];
  HWND& Edit1 = controls_[qz::front::Control("Edit1").index()];
  HWND& Button1 = controls_[qz::front::Control("Button1").index()];
  HWND& Button2 = controls_[qz::front::Control("Button2").index()];
  HWND& Button3 = controls_[qz::front::Control("Button3").index()];
  HWND& Button4 = controls_[qz::front::Control("Button4").index()];
  qz::ui::win32::OpenDialog OpenDialog1;

  static constexpr int kFirstId = 100;

  // Centres the window and fills it for its state, as FormLogic::Create
  // (front/form_logic.h) says.
  void FormCreate();
  // Shows what FormLogic::Create tells: the state, the notice, the names.
  void ShowView();
  // 参照: the chosen file's full path into Edit1; a cancel changes nothing.
  void Button1Click();
  // 変換: the convert command for the selected position and Edit1's path.
  void Button2Click();
  // 終了: closes the window, which ends the program's message loop.
  void Button3Click();
  // 初期化: the initialise command for the selected position.
  void Button4Click();
  // 履歴: the history box, and 復元 of the state chosen there
  // (front::RunHistory), as a command of the window.
  void HistoryClick();

  // Shows the window (ShowWindow's show command) with the focus on the
  // control FormCreate chose.
  void Show(int show_command);

  // The window's keys (front/form_keys.h), for the message loop to call
  // before it translates and dispatches msg. Returns true when msg was one
  // of them and is done with.
  bool TakeKey(const MSG& msg);

  // The height of a text line in the window's font, which the layout was
  // scaled by.
  int line_height() const { return line_height_; }
  HFONT font() const { return font_; }
  // The labels' font where it is smaller than font() (LabelFontPixels), or null.
  HFONT label_font() const { return label_font_; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // What a button of kControls does when pressed (its action).
  void Press(const qz::front::ControlEntry& entry);
  // Runs a command button's command for the selected position and Edit1's
  // path, on a thread of its own, with 元に戻す on its closing notice.
  void RunButtonCommand(const qz::front::ControlEntry& entry);
  HWND ControlWindow(qz::front::Control control) const;
  // The control of the window that holds the focus (the selector for its
  // edit part), or null.
  HWND FocusedControl() const;
  void MoveFocus(bool backwards);
  void DrawLabel3(const DRAWITEMSTRUCT& item);
  // WM_DROPFILES: files dropped onto the window from the shell
  // (front/file_drop.h). Releases drop.
  void FilesDropped(HDROP drop);

  qz::ui::win32::CommandBoxes commands_{Handle};
  qz::ui::win32::HistoryBoxes history_{Handle};
  qz::front::FormLogic logic_;
  HFONT font_ = nullptr;
  HFONT label_font_ = nullptr;
  int line_height_ = 0;
  HWND focus_ = nullptr;  // the control to give the focus back to when the window is activated
  qz::front::FormState state_ = qz::front::FormState::kOutside;  // as FormCreate decided
};
