#include "ui/win32/Unit1_win32.h"

#include <commctrl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "front/file_drop.h"
#include "front/form_keys.h"
#include "front/layout.h"
#include "text/encoding_win32.h"
#include "ui/win32/accessible_win32.h"
#include "ui/win32/command_run_win32.h"
#include "ui/win32/selector_box_win32.h"

namespace {

using qz::front::Box;
using qz::front::Control;
using qz::front::ControlOf;

constexpr char kClassName[] = "TForm1";
// The program's icon in its resources (qurno-to-zanmo.rc).
constexpr WORD kIconResource = 1;

// The title bar carries no system menu, so no close, minimise or maximise
// box either; the sizing border lets the user resize the window.
constexpr DWORD kFormStyle = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;

bool Held(int key) { return GetKeyState(key) < 0; }

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
  static const bool registered = [&] {
    WNDCLASSEXA form_class{};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = procedure;
    form_class.hInstance = instance;
    form_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
    form_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    form_class.lpszClassName = kClassName;
    return RegisterClassExA(&form_class) != 0;
  }();
  if (!registered) throw std::runtime_error("The window class TForm1 cannot be registered");
}

// The system's control class and styles for each kind of control. Label3
// draws itself (DrawLabel3): a static control centres text across but not
// down.
struct ControlKind {
  const char* window_class;
  DWORD style;
  DWORD extended_style;
};

ControlKind KindOf(qz::front::ControlKind kind) {
  switch (kind) {
    case qz::front::ControlKind::kLabel:
      return {"STATIC", SS_LEFTNOWORDWRAP, 0};
    case qz::front::ControlKind::kNotice:
      return {"STATIC", SS_OWNERDRAW, 0};
    case qz::front::ControlKind::kSelector:
      // Not sorted: entries stay in the order they are added.
      return {"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0};
    case qz::front::ControlKind::kFileField:
      return {"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case qz::front::ControlKind::kButton:
      break;
  }
  // Plain push buttons: none is the default button.
  return {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
}

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// The height of a text line in font: the character cell, tmHeight, which is
// 13 pixels for Tahoma at 11 pixels, the line the layout was drawn for. The
// external leading (extra space the font suggests between lines) is not
// counted: it is not part of a single line of a control's text.
int LineHeightOf(HFONT font) {
  const HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

// Tahoma, 11 pixels high at 96 pixels per inch, scaled by the screen's
// density as the shared rule says.
HFONT CreateFormFont() {
  const HDC screen = GetDC(nullptr);
  const int density = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return CreateFontA(-qz::front::FontPixelsFor(density), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
}

// The labels' font where their captions do not fit in the form's font (see
// front::LabelFontPixels): the form's font at a smaller size. Null where
// they fit.
HFONT CreateLabelFont(HFONT form_font, int line_height) {
  LOGFONTA font{};
  GetObjectA(form_font, sizeof font, &font);
  const HDC screen = GetDC(nullptr);
  const int pixels = qz::front::LabelFontPixels(
      -font.lfHeight, line_height, [&font, screen](int size, std::string_view caption) {
        LOGFONTA sized = font;
        sized.lfHeight = -size;
        const HFONT candidate = CreateFontIndirectA(&sized);
        const HGDIOBJ previous = SelectObject(screen, candidate);
        SIZE extent{};
        GetTextExtentPoint32A(screen, caption.data(), static_cast<int>(caption.size()), &extent);
        SelectObject(screen, previous);
        DeleteObject(candidate);
        return static_cast<int>(extent.cx);
      });
  ReleaseDC(nullptr, screen);
  if (pixels == -font.lfHeight) return nullptr;
  font.lfHeight = -pixels;
  return CreateFontIndirectA(&font);
}

// Gives the selector's closed part the height of box and room for
// kSelectorVisibleRows rows below it when its list is dropped down.
void FitSelector(HWND combo, const Box& box) {
  // The closed part is the selection field plus the control's border. The
  // control works out its height afresh only when the field is set (not on
  // a change of font), and systems differ in what they report back as the
  // field's height, so the field is set, measured and corrected.
  auto field = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    RECT closed{};
    GetWindowRect(combo, &closed);
    if (Height(closed) == box.height) break;
    field += box.height - Height(closed);
  }
  const auto row = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));
  // The list's height is the combo box's own height with the list dropped
  // down; with the common controls 6 it is the number of rows instead.
  SetWindowPos(combo, nullptr, 0, 0, box.width,
               box.height + qz::front::kSelectorVisibleRows * row + 2,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageA(combo, CB_SETMINVISIBLE, qz::front::kSelectorVisibleRows, 0);
}

}  // namespace

TForm1::TForm1(std::optional<qz::data::Path> tool_folder)
    : logic_(std::move(tool_folder),
             [this](const qz::Text& text) { commands_.flow().ShowNotice(text); }) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterFormClass(instance, WindowProcedure);

  font_ = CreateFormFont();
  line_height_ = LineHeightOf(font_);

  const Box client = qz::front::ScaleToLineHeight(qz::front::kClientArea, line_height_);
  RECT outer{0, 0, client.width, client.height};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, 0);
  const std::string title(qz::texts::kApplicationTitle);
  // WM_NCCREATE sets Handle.
  CreateWindowExA(0, kClassName, title.c_str(), kFormStyle, 0, 0, Width(outer), Height(outer),
                  nullptr, nullptr, instance, this);
  if (!Handle) throw std::runtime_error("The window Form1 cannot be created");

  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    const ControlKind kind = KindOf(entry.kind);
    const Box box = qz::front::ScaledBox(ControlOf(entry), line_height_);
    const bool visible = qz::front::Shows(qz::front::FormState::kOutside, ControlOf(entry));
    const std::string caption(entry.caption);
    const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | kind.style | (visible ? WS_VISIBLE : 0);
    const auto id =
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstId + ControlOf(entry).index()));
    // The file field holds a path, which may name what code page 932 cannot
    // hold: it keeps its text in UTF-16.
    const HWND control =
        entry.kind == qz::front::ControlKind::kFileField
            ? CreateWindowExW(kind.extended_style,
                              qz::encoding::Cp932ToWide(kind.window_class).c_str(),
                              qz::encoding::Cp932ToWide(caption).c_str(), style, box.left, box.top,
                              box.width, box.height, Handle, id, instance, nullptr)
            : CreateWindowExA(kind.extended_style, kind.window_class, caption.c_str(), style,
                              box.left, box.top, box.width, box.height, Handle, id, instance,
                              nullptr);
    if (!control) throw std::runtime_error("A control of Form1 cannot be created");
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    controls_[ControlOf(entry).index()] = control;
  }
  label_font_ = CreateLabelFont(font_, line_height_);
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    const HWND control = ControlWindow(ControlOf(entry));
    switch (entry.kind) {
      case qz::front::ControlKind::kLabel: {
        if (label_font_)
          SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(label_font_), FALSE);
        // The system names a control by the label just before it in the
        // z-order (screen readers read it): each label goes right before
        // its buddy.
        const HWND previous = GetWindow(ControlWindow(qz::front::BuddyOf(entry)), GW_HWNDPREV);
        if (previous != control) {
          SetWindowPos(control, previous ? previous : HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        break;
      }
      case qz::front::ControlKind::kNotice:
        // The notice lies under every other control, so the exit button
        // shows on it.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
      case qz::front::ControlKind::kSelector:
        FitSelector(control, qz::front::ScaledBox(ControlOf(entry), line_height_));
        qz::ui::win32::AttachSelectorTyping(control, Handle);
        break;
      case qz::front::ControlKind::kFileField:
        SendMessageA(control, EM_SETLIMITTEXT, 0, 0);  // 0: as long as the system allows
        break;
      case qz::front::ControlKind::kButton:
        break;
    }
    // Screen readers name a field by its label and read what a button does
    // from its row. The system derives the label itself for most fields,
    // but not everywhere for a combo box, so each field is told.
    std::string name;
    for (const qz::front::ControlEntry& label : qz::front::kControls) {
      if (label.kind == qz::front::ControlKind::kLabel && label.buddy == entry.name)
        name = label.caption;
    }
    if (!name.empty() || !entry.description.empty()) {
      qz::ui::win32::SetAccessibleTexts(control, qz::encoding::Cp932ToWide(name),
                                        qz::encoding::Cp932ToWide(std::string(entry.description)));
    }
  }

  FormCreate();
}

TForm1::~TForm1() {
  if (Handle) DestroyWindow(Handle);
  if (label_font_) DeleteObject(label_font_);
  if (font_) DeleteObject(font_);
}

void TForm1::FormCreate() {
  RECT outer{};
  GetWindowRect(Handle, &outer);
  const HDC screen = GetDC(nullptr);
  // The primary screen, which Windows places at (0, 0).
  const qz::front::Origin origin = qz::front::CentredOrigin(
      {0, 0, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)}, Width(outer),
      Height(outer));
  ReleaseDC(nullptr, screen);
  SetWindowPos(Handle, nullptr, origin.left, origin.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowView();
}

void TForm1::ShowView() {
  const qz::front::FormView view = logic_.Create();
  state_ = view.state;
  // Only the Ready state takes files from the shell.
  DragAcceptFiles(Handle, state_ == qz::front::FormState::kReady);
  SetWindowTextA(Label3, view.notice.c_str());
  SendMessageA(ComboBox1, CB_RESETCONTENT, 0, 0);
  for (const qz::Text& entry : view.entries) {
    SendMessageA(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
  if (view.selected >= 0)
    SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(view.selected), 0);
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    ShowWindow(ControlWindow(ControlOf(entry)),
               qz::front::Shows(view.state, ControlOf(entry)) ? SW_SHOWNA : SW_HIDE);
  }
  focus_ = ControlWindow(view.focus);
}

void TForm1::Button1Click() {
  if (const std::optional<qz::data::Path> file = OpenDialog1.Execute(Handle)) {
    SetWindowTextW(Edit1, qz::encoding::Utf8ToWide(*file).c_str());
  }
}

void TForm1::Button2Click() { RunButtonCommand(qz::front::EntryOf(Control("Button2"))); }

void TForm1::Button3Click() { SendMessageA(Handle, WM_CLOSE, 0, 0); }

void TForm1::Button4Click() { RunButtonCommand(qz::front::EntryOf(Control("Button4"))); }

void TForm1::Press(const qz::front::ControlEntry& entry) {
  qz::front::PressButton(
      entry, [this] { Button1Click(); }, [this] { Button3Click(); },
      [this](const qz::front::ControlEntry& command) { RunButtonCommand(command); },
      [this] { HistoryClick(); });
}

void TForm1::HistoryClick() { qz::front::RunHistory(logic_, commands_.flow(), history_); }

void TForm1::RunButtonCommand(const qz::front::ControlEntry& entry) {
  const int length = GetWindowTextLengthW(Edit1);
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  wide.resize(static_cast<std::size_t>(GetWindowTextW(Edit1, wide.data(), length + 1)));
  const qz::front::CommandInput input{static_cast<int>(SendMessageA(ComboBox1, CB_GETCURSEL, 0, 0)),
                                      qz::encoding::WideToUtf8(wide)};
  commands_.flow().RunButton(entry, logic_, input);
  // Another folder took the place of the one the names came from.
  if (logic_.TakeFolderChanged()) {
    ShowView();
    if (focus_) SetFocus(focus_);
  }
}

void TForm1::Show(int show_command) {
  ShowWindow(Handle, show_command);
  UpdateWindow(Handle);
  if (focus_) SetFocus(focus_);
}

bool TForm1::TakeKey(const MSG& msg) {
  if (!Handle || (msg.hwnd != Handle && !IsChild(Handle, msg.hwnd))) return false;
  // Alt with a button's marked letter presses it.
  if (msg.message == WM_SYSCHAR && msg.wParam < 0x80) {
    const std::optional<Control> button =
        qz::front::ButtonForAltKey(static_cast<char>(msg.wParam), state_);
    if (!button) return false;
    SendMessageA(Handle, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ControlWindow(*button)), BN_CLICKED),
                 reinterpret_cast<LPARAM>(ControlWindow(*button)));
    return true;
  }
  if (msg.message != WM_KEYDOWN) return false;
  using qz::front::Key;
  using qz::front::KeyAction;
  qz::front::KeyPress press;
  switch (msg.wParam) {
    case VK_ESCAPE:
      press.key = Key::kEscape;
      break;
    case VK_RETURN:
      press.key = Key::kEnter;
      break;
    case VK_TAB:
      press.key = Key::kTab;
      break;
    default:
      return false;
  }
  press.shift = Held(VK_SHIFT);
  press.control = Held(VK_CONTROL);
  press.alt = Held(VK_MENU);
  const HWND focused = FocusedControl();
  std::optional<Control> control;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (focused && ControlWindow(ControlOf(entry)) == focused) control = ControlOf(entry);
  }
  const bool dropped = SendMessageA(ComboBox1, CB_GETDROPPEDSTATE, 0, 0) != 0;
  const auto press_button = [this](HWND button) {
    SendMessageA(Handle, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  };
  switch (qz::front::KeyActionFor(press, control, dropped)) {
    case KeyAction::kPass:
      return false;
    case KeyAction::kIgnore:
      return true;
    case KeyAction::kPressExit:
      press_button(ControlWindow(qz::front::ExitButton()));
      return true;
    case KeyAction::kPressFocused:
      press_button(focused);
      return true;
    case KeyAction::kFocusNext:
      MoveFocus(false);
      return true;
    case KeyAction::kFocusPrevious:
      MoveFocus(true);
      return true;
  }
  return false;
}

LRESULT CALLBACK TForm1::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  TForm1* form = nullptr;
  if (message == WM_NCCREATE) {
    form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  } else {
    form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }
  if (!form) return DefWindowProcA(window, message, wparam, lparam);
  // The one place where the window's handlers' errors are caught: no C++
  // exception may leave a window procedure into the system's code.
  LRESULT result = 0;
  qz::ui::win32::RunHandler(window, [&] { result = form->HandleMessage(message, wparam, lparam); });
  return result;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        const HWND button = reinterpret_cast<HWND>(lparam);
        for (const qz::front::ControlEntry& entry : qz::front::kControls) {
          if (ControlWindow(ControlOf(entry)) == button) Press(entry);
        }
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back to the same control.
      if (LOWORD(wparam) == WA_INACTIVE) {
        if (const HWND focused = FocusedControl()) focus_ = focused;
      } else if (focus_ && IsWindowVisible(focus_)) {
        SetFocus(focus_);
      }
      return 0;
    case WM_SETFOCUS:
      if (focus_ && IsWindowVisible(focus_)) SetFocus(focus_);
      return 0;
    case WM_SIZE:
      // Only Label3 follows the window's size; it fills the client area.
      if (Label3) {
        SetWindowPos(Label3, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(Label3, nullptr, TRUE);
      }
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item.hwndItem == Label3) {
        DrawLabel3(item);
        return TRUE;
      }
      break;
    }
    case WM_DROPFILES:
      FilesDropped(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(Handle);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      const HWND window = Handle;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      Handle = nullptr;
      return DefWindowProcA(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcA(Handle, message, wparam, lparam);
}

HWND TForm1::ControlWindow(Control control) const { return controls_[control.index()]; }

HWND TForm1::FocusedControl() const {
  HWND window = GetFocus();
  while (window && GetParent(window) != Handle) window = GetParent(window);
  return window;
}

void TForm1::MoveFocus(bool backwards) {
  std::vector<HWND> order;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.tab_order >= 0) order.push_back(ControlWindow(ControlOf(entry)));
  }
  const int count = static_cast<int>(order.size());
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (order[static_cast<std::size_t>(i)] == FocusedControl()) at = i;
  }
  if (at < 0) at = backwards ? 0 : count - 1;
  for (int step = 1; step <= count; ++step) {
    const int next = ((backwards ? at - step : at + step) % count + count) % count;
    const HWND control = order[static_cast<std::size_t>(next)];
    if (!IsWindowVisible(control) || !IsWindowEnabled(control)) continue;
    SetFocus(control);
    // A field reached by Tab has its whole text highlighted.
    if (control == Edit1) SendMessageA(Edit1, EM_SETSEL, 0, -1);
    if (control == ComboBox1) SendMessageA(ComboBox1, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    focus_ = control;
    return;
  }
}

void TForm1::DrawLabel3(const DRAWITEMSTRUCT& item) {
  const int length = GetWindowTextLengthA(Label3);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(Label3, text.data(), length + 1)));

  const HDC dc = item.hDC;
  RECT area = item.rcItem;
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  const HGDIOBJ previous = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // Centred across by DrawText, down by measuring the wrapped lines first.
  constexpr UINT kFormat = DT_CENTER | DT_WORDBREAK;
  RECT needed = area;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &needed, kFormat | DT_CALCRECT);
  RECT place = area;
  place.top += (Height(area) - Height(needed)) / 2;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &place, kFormat);
  SelectObject(dc, previous);
}

void TForm1::FilesDropped(HDROP drop) {
  // The names as the shell hands them over, in UTF-16, then as Paths.
  std::vector<qz::data::Path> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    paths.push_back(qz::encoding::WideToUtf8(name));
  }
  DragFinish(drop);
  if (const std::optional<qz::data::Path> file = qz::front::DroppedFile(state_, paths)) {
    SetWindowTextW(Edit1, qz::encoding::Utf8ToWide(*file).c_str());
  }
}
