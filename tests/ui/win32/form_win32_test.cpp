// The Windows window with the system's real controls (under Wine on a
// virtual display): its two states, its layout from the measured font, its
// keys, the selector's typing rules in the real combo box, and the commands
// through its buttons, with message boxes and the file dialog answered by
// test hooks. Keys are fed through the window's own key filter the way the
// program's message loop feeds them.
#include <windows.h>
// After <windows.h>, which they build on.
#include <commctrl.h>
#include <commdlg.h>
#include <oleacc.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "data/profile.h"
#include "front/form_logic.h"
#include "platform/platform.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/window_scenarios.h"
#include "text/encoding_win32.h"
#include "ui/win32/Unit1_win32.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/selector_box_win32.h"

namespace qz::front {

void PrintTo(const Box& b, std::ostream* out) {
  *out << "{" << b.left << ", " << b.top << ", " << b.width << " x " << b.height << "}";
}

}  // namespace qz::front

namespace {

using qz::Text;
using qz::front::Box;
using qz::front::Control;
using qz::test::J;
using qz::test::ReadBytes;
using qz::test::WriteBytes;
namespace test = qz::test;
namespace win32 = qz::ui::win32;

std::string TextOf(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// window's place in its parent's client area.
Box BoxOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrA(window, GWL_STYLE); }

// The text of a Text for a failure message.
std::string Shown(const Text& text) { return qz::encoding::Cp932ToUtf8(text); }

// A message box's text as the scenario tables write it: lines joined by LF.
std::string BoxText(const Text& text) {
  std::string shown = Shown(text);
  for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
    shown.erase(at, 1);
  }
  return shown;
}

// What the shell hands a window that files are dropped onto: the names
// (UTF-8 here) in UTF-16 after a DROPFILES header, each ended by a
// zero, the list by another, in memory the window frees by DragFinish.
HDROP ShellDrop(const std::vector<std::string>& paths) {
  std::wstring names;
  for (const std::string& path : paths) names += qz::encoding::Utf8ToWide(path) + L'\0';
  names += L'\0';
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// The visible box of this thread other than the form: one of our own or a
// system message box (both of the dialog class), or null.
HWND BoxUp(HWND form) {
  struct Search {
    HWND form;
    HWND found = nullptr;
  } search{form};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (window == s->form || !IsWindowVisible(window) || ClassOf(window) != "#32770")
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A box's text: the system message box's text control, or the first
// static control with a text.
std::string BoxTextOf(HWND box) {
  if (const HWND text = GetDlgItem(box, 0xFFFF)) return BoxText(TextOf(text));
  for (HWND child = FindWindowExA(box, nullptr, "STATIC", nullptr); child;
       child = FindWindowExA(box, child, "STATIC", nullptr)) {
    if (GetWindowTextLengthA(child) > 0) return BoxText(TextOf(child));
  }
  return {};
}

// The captions of a box's buttons, each followed by "|".
std::string ButtonsOf(HWND box) {
  std::string buttons;
  for (HWND child = FindWindowExA(box, nullptr, "BUTTON", nullptr); child;
       child = FindWindowExA(box, child, "BUTTON", nullptr)) {
    buttons += Shown(TextOf(child)) + "|";
  }
  return buttons;
}

// Answers the boxes as they come up, from a timer that fires in whatever
// modal loop runs, one act per box: an act gets the box and returns true
// once it is done with it. Each box is waited for at most kBoxWait, so that
// a box that never comes, or one that ignores its key, fails the test at
// its step instead of hanging it: give_up is then called (to let go of what
// the command waits for) and the box is closed.
class BoxPlayer {
 public:
  using Act = std::function<bool(HWND box)>;
  static constexpr ULONGLONG kBoxWait = 30000;  // ms; generous on a busy machine

  BoxPlayer(HWND form, std::vector<Act> acts, std::function<void()> give_up = nullptr)
      : form_(form), acts_(std::move(acts)), give_up_(std::move(give_up)) {
    active_ = this;
    since_ = GetTickCount64();
    timer_ = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { active_->Poll(); });
  }
  ~BoxPlayer() {
    KillTimer(nullptr, timer_);
    active_ = nullptr;
  }
  BoxPlayer(const BoxPlayer&) = delete;
  BoxPlayer& operator=(const BoxPlayer&) = delete;

  // While true, a wait box that says the command works (処理しています…) is
  // let be, neither a step nor seen: on a busy machine a command may take
  // half a second before any box of its own.
  bool pass_working_box = true;
  std::vector<std::string> seen;  // the text of every box acted on
  std::string failure;            // the step that failed, or empty

 private:
  void Poll() {
    const HWND box = BoxUp(form_);
    if (box && pass_working_box && BoxTextOf(box) == "処理しています…") return;
    if (step_ >= acts_.size()) {
      if (box && box != done_) {
        if (failure.empty()) failure = "a box beyond the steps: " + BoxTextOf(box);
        PostMessageA(box, WM_CLOSE, 0, 0);
        done_ = box;
      }
      return;
    }
    if (!box || box == done_) {
      if (!box) done_ = nullptr;
      if (GetTickCount64() - since_ > kBoxWait) GiveUp("no box came up");
      return;
    }
    if (box != current_) {
      current_ = box;
      seen.push_back(BoxTextOf(box));
      since_ = GetTickCount64();
    }
    if (acts_[step_](box)) {
      ++step_;
      done_ = box;
      current_ = nullptr;
      since_ = GetTickCount64();
    } else if (GetTickCount64() - since_ > kBoxWait) {
      GiveUp("the box was not answered");
      PostMessageA(box, WM_CLOSE, 0, 0);
    }
  }

  void GiveUp(const std::string& why) {
    if (failure.empty()) failure = "step " + std::to_string(step_ + 1) + ": " + why;
    step_ = acts_.size();
    if (give_up_) give_up_();
  }

  static inline BoxPlayer* active_ = nullptr;
  HWND form_;
  std::vector<Act> acts_;
  std::function<void()> give_up_;
  std::size_t step_ = 0;
  HWND current_ = nullptr;
  HWND done_ = nullptr;  // the box last acted on, while it is up
  ULONGLONG since_ = 0;
  UINT_PTR timer_ = 0;
};

// Where a box's layout fails, or empty: each child inside the box's client
// area, and each text whole in its control at the control's font (a static
// text broken into lines as it is drawn, a button's caption on one line).
std::string LayoutFailureIn(HWND box) {
  RECT client{};
  GetClientRect(box, &client);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string what = ClassOf(child) + " " + Shown(TextOf(child));
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
    if (place.left < 0 || place.top < 0 || place.right > client.right ||
        place.bottom > client.bottom) {
      return what + " is outside the box";
    }
    const std::string text = TextOf(child);
    if (text.empty()) continue;
    RECT room{};
    GetClientRect(child, &room);
    RECT needed = room;
    const HDC dc = GetDC(child);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)));
    const UINT flags = ClassOf(child) == "Button"
                           ? DT_CALCRECT | DT_SINGLELINE
                           : DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    DrawTextA(dc, text.c_str(), -1, &needed, flags);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    if (needed.right - needed.left > room.right || needed.bottom - needed.top > room.bottom)
      return what + " is cut";
  }
  return {};
}

// Keys pressed in a box as the keyboard sends them to its focused control.
void PressIn(HWND box, WORD key) {
  const HWND target = GetFocus() && IsChild(box, GetFocus()) ? GetFocus() : box;
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}
void AltPressIn(HWND box, char letter) {
  const HWND target = GetFocus() && IsChild(box, GetFocus()) ? GetFocus() : box;
  constexpr LPARAM kAltDown = LPARAM{1} << 29;
  PostMessageA(target, WM_SYSKEYDOWN, static_cast<WPARAM>(std::toupper(letter)), kAltDown | 1);
  PostMessageA(target, WM_SYSCHAR, static_cast<WPARAM>(letter), kAltDown | 1);
  PostMessageA(target, WM_SYSKEYUP, static_cast<WPARAM>(std::toupper(letter)),
               kAltDown | 0xC0000001);
}
// Alt with a key that makes no character, such as F4.
void AltKeyIn(HWND box, WORD key) {
  const HWND target = GetFocus() && IsChild(box, GetFocus()) ? GetFocus() : box;
  constexpr LPARAM kAltDown = LPARAM{1} << 29;
  PostMessageA(target, WM_SYSKEYDOWN, key, kAltDown | 1);
  PostMessageA(target, WM_SYSKEYUP, key, kAltDown | 0xC0000001);
}

// The control of form for control.
HWND ControlIn(const TForm1& form, Control control) {
  return GetDlgItem(form.Handle, TForm1::kFirstId + static_cast<int>(control.index()));
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetMessageBoxHook([this](HWND owner, const Text& text, const Text& caption, UINT flags) {
      std::string kind = flags == MB_OK                   ? "notice"
                         : flags == (MB_OK | MB_ICONSTOP) ? "error"
                                                          : "other box";
      if (caption != "Qurno to Zanmo") kind += " with the caption " + caption;
      if (owner == nullptr || owner != (form_ ? form_->Handle : nullptr))
        kind += " without its owner";
      boxes_.push_back(kind + ": " + BoxText(text));
    });
    win32::SetFileDialogHook([](OPENFILENAMEW&) { return false; });
  }

  void TearDown() override {
    form_.reset();
    win32::SetMessageBoxHook(nullptr);
    win32::SetFileDialogHook(nullptr);
    Pump();
  }

  void FillZanmoFolder() { test::FillZanmoFolder(folder_); }

  // Open() with FillForConversion's Qurno file in the file field and slot 2
  // selected.
  TForm1& OpenForConversion() {
    TForm1& form = Open();
    SetWindowTextA(form.Edit1, (folder_ / "qurno.txt").c_str());
    SendMessageA(form.ComboBox1, CB_SETCURSEL, 1, 0);
    return form;
  }

  // Form1 on the test's folder, shown and with the keyboard.
  TForm1& Open() {
    // The pointer off the window, so no list follows it when it drops down.
    SetCursorPos(0, 0);
    form_ = std::make_unique<TForm1>(folder_.path());
    form_->Show(SW_SHOWNORMAL);
    SetForegroundWindow(form_->Handle);
    Pump();
    return *form_;
  }

  // Handles what is waiting in the queue as the program's message loop does.
  void Pump() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      if (form_ && form_->TakeKey(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  // A key pressed on the focused control, with the modifiers held.
  void Press(WORD key, const std::vector<int>& modifiers = {}) {
    std::array<BYTE, 256> keys{};
    GetKeyboardState(keys.data());
    const std::array<BYTE, 256> before = keys;
    for (int modifier : modifiers) keys[static_cast<std::size_t>(modifier)] = 0x80;
    SetKeyboardState(keys.data());
    const HWND target = GetFocus();
    PostMessageA(target, WM_KEYDOWN, key, 1);
    Pump();
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    Pump();
    SetKeyboardState(const_cast<BYTE*>(before.data()));
  }

  // The control of the form that has the focus (the selector for its edit part).
  HWND Focused() const {
    HWND window = GetFocus();
    while (window && GetParent(window) != form_->Handle) window = GetParent(window);
    return window;
  }

  void Click(HWND button) {
    SendMessageA(button, BM_CLICK, 0, 0);
    Pump();
  }

  bool Closed() const { return form_->Handle == nullptr; }

  Text Count(int slot, int key) const { return test::CountIn(folder_, slot, key); }

  qz::test::TempFolder folder_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> boxes_;  // every message box, as "kind: text"
};

// The controls of kControls, in its order; only those of kind, when given.
std::vector<HWND> ControlsOf(const TForm1& form,
                             std::optional<qz::front::ControlKind> kind = std::nullopt) {
  std::vector<HWND> controls;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (!kind || entry.kind == *kind) controls.push_back(ControlIn(form, ControlOf(entry)));
  }
  return controls;
}

// The controls that take the focus, in their tab order.
std::vector<HWND> FocusOrder(const TForm1& form) {
  std::vector<HWND> order;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.tab_order >= 0) order.push_back(ControlIn(form, ControlOf(entry)));
  }
  return order;
}

TEST_F(FormTest, OutsideShowsOnlyTheNoticeAndTheExitButton) {
  TForm1& form = Open();
  for (HWND control : ControlsOf(form)) {
    EXPECT_EQ(IsWindowVisible(control) != FALSE, control == form.Label3 || control == form.Button3)
        << GetDlgCtrlID(control);
  }
  EXPECT_EQ(TextOf(form.Label3),
            J("動作に必要なファイルが見つかりません\r\nZanmoのフォルダに入れて使用するツールです"));
  EXPECT_EQ(Focused(), form.Button3);
  Press(VK_TAB);
  EXPECT_EQ(Focused(), form.Button3);

  Press(VK_ESCAPE);
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FormTest, ReadyFillsTheSelectorWithTheSevenNames) {
  WriteBytes(folder_ / "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n3=Carol\r\n4=\r\n"));
  TForm1& form = Open();

  std::vector<Text> entries;
  const auto count = SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::string entry(256, '\0');
    entry.resize(
        static_cast<std::size_t>(SendMessageA(form.ComboBox1, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                              reinterpret_cast<LPARAM>(entry.data()))));
    entries.push_back(entry);
  }
  const Text unset = J("未設定");
  EXPECT_EQ(entries, (std::vector<Text>{J("アリス"), unset, "Carol", "", unset, unset, unset}));
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(TextOf(form.ComboBox1), J("アリス"));
  for (HWND control : ControlsOf(form)) {
    EXPECT_EQ(IsWindowVisible(control) != FALSE, control != form.Label3) << GetDlgCtrlID(control);
  }
  EXPECT_EQ(Focused(), form.ComboBox1);
  EXPECT_EQ(TextOf(form.Label1), J("キャラクタ名"));
  EXPECT_EQ(TextOf(form.Label2), J("Qurnoファイル"));
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.caption.empty()) continue;
    EXPECT_EQ(TextOf(ControlIn(form, ControlOf(entry))), entry.caption);
  }
  EXPECT_EQ(TextOf(form.Edit1), "");
  EXPECT_TRUE(boxes_.empty());
}

// What screen readers read: the window by its title, a button by its
// caption, and a field by the label right before it in the z-order, which
// is where the system looks for its name.
TEST_F(FormTest, EveryControlIsNamedForScreenReaders) {
  FillZanmoFolder();
  TForm1& form = Open();
  EXPECT_EQ(TextOf(form.Handle), "Qurno to Zanmo");
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    SCOPED_TRACE(std::string(entry.name));
    const HWND control = ControlIn(form, ControlOf(entry));
    if (entry.kind == qz::front::ControlKind::kButton) {
      EXPECT_EQ(TextOf(control), entry.caption);
    } else if (entry.kind == qz::front::ControlKind::kLabel) {
      EXPECT_EQ(TextOf(control), entry.caption);
      EXPECT_EQ(GetWindow(ControlIn(form, BuddyOf(entry)), GW_HWNDPREV), control);
    }
  }
}

// The same names as a screen reader gets them, through the system's
// accessibility objects (oleacc): each control shown in the Ready state
// speaks its caption, and a field the caption of the label that names it;
// a control whose row says what it does has that as its description.
TEST_F(FormTest, ScreenReadersGetEveryNameThroughTheAccessibilityObjects) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))) << "CoInitialize";
  FillZanmoFolder();
  TForm1& form = Open();
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (!entry.shown.ready) continue;
    SCOPED_TRACE(std::string(entry.name));
    std::string_view expected = entry.caption;
    for (const qz::front::ControlEntry& label : qz::front::kControls) {
      if (label.kind == qz::front::ControlKind::kLabel && label.buddy == entry.name)
        expected = label.caption;
    }
    // __uuidof, not IID_IAccessible: MinGW's oleacc import library also
    // names the import of oleacc.dll's own IID_IAccessible, and linked from
    // there the name points at no GUID.
    IAccessible* object = nullptr;
    const HRESULT got = AccessibleObjectFromWindow(
        ControlIn(form, ControlOf(entry)), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
        reinterpret_cast<void**>(&object));
    ASSERT_EQ(got, S_OK) << "AccessibleObjectFromWindow";
    ASSERT_NE(object, nullptr) << "AccessibleObjectFromWindow";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    EXPECT_EQ(object->get_accName(self, &name), S_OK) << "get_accName";
    // A marked letter's & is not part of the name read out.
    Text read(expected);
    read.erase(std::remove(read.begin(), read.end(), '&'), read.end());
    EXPECT_EQ(name ? qz::encoding::WideToUtf8(name) : "", Shown(read));
    SysFreeString(name);
    BSTR description = nullptr;
    const HRESULT described = object->get_accDescription(self, &description);
    EXPECT_EQ(described, entry.description.empty() ? S_FALSE : S_OK) << "get_accDescription";
    EXPECT_EQ(description ? qz::encoding::WideToUtf8(description) : "",
              Shown(Text(entry.description)));
    SysFreeString(description);
    object->Release();
  }
  form_.reset();
  CoUninitialize();
}

TEST_F(FormTest, LayoutFollowsTheMeasuredFontAndTheWindowIsCentred) {
  FillZanmoFolder();
  TForm1& form = Open();

  // Tahoma, 11 pixels at 96 pixels per inch, and its measured line.
  const HDC screen = GetDC(nullptr);
  const int density = GetDeviceCaps(screen, LOGPIXELSY);
  LOGFONTA font{};
  ASSERT_NE(GetObjectA(form.font(), sizeof font, &font), 0);
  EXPECT_STREQ(font.lfFaceName, "Tahoma");
  EXPECT_EQ(font.lfHeight, -qz::front::FontPixelsFor(density));
  const HGDIOBJ previous = SelectObject(screen, form.font());
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  const int line = metrics.tmHeight;
  EXPECT_EQ(form.line_height(), line);

  RECT client{};
  GetClientRect(form.Handle, &client);
  const Box area = qz::front::ScaleToLineHeight(qz::front::kClientArea, line);
  EXPECT_EQ(client.right, area.width);
  EXPECT_EQ(client.bottom, area.height);
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    SCOPED_TRACE(std::string(entry.name));
    const HWND control = ControlIn(form, ControlOf(entry));
    // The selector's box is its closed part.
    EXPECT_EQ(BoxOf(control), qz::front::ScaledBox(ControlOf(entry), line));
    const bool label =
        ControlOf(entry) == Control("Label1") || ControlOf(entry) == Control("Label2");
    const HFONT used = label && form.label_font() ? form.label_font() : form.font();
    EXPECT_EQ(SendMessageA(control, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(used));
  }

  RECT outer{};
  GetWindowRect(form.Handle, &outer);
  const qz::front::Origin centred = qz::front::CentredOrigin(
      {0, 0, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)},
      outer.right - outer.left, outer.bottom - outer.top);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(outer.left, centred.left);
  EXPECT_EQ(outer.top, centred.top);
}

TEST_F(FormTest, TitleBarWithoutBoxesSizingBorderAndOnlyLabel3FollowsResizing) {
  FillZanmoFolder();
  TForm1& form = Open();
  EXPECT_EQ(TextOf(form.Handle), "Qurno to Zanmo");
  const LONG_PTR style = StyleOf(form.Handle);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_THICKFRAME);
  for (LONG_PTR box : {WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) EXPECT_FALSE(style & box);
  EXPECT_EQ(GetClassLongPtrA(form.Handle, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongPtrA(form.Handle, GCLP_HICON), 0);  // the program's icon

  std::vector<Box> before;
  for (HWND control : ControlsOf(form)) before.push_back(BoxOf(control));
  RECT outer{};
  GetWindowRect(form.Handle, &outer);
  SetWindowPos(form.Handle, nullptr, 0, 0, outer.right - outer.left + 100,
               outer.bottom - outer.top + 50, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  RECT client{};
  GetClientRect(form.Handle, &client);
  EXPECT_EQ(BoxOf(form.Label3), (Box{0, 0, client.right, client.bottom}));
  const std::vector<HWND> controls = ControlsOf(form);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i] != form.Label3) {
      EXPECT_EQ(BoxOf(controls[i]), before[i]) << i;
    }
  }
}

TEST_F(FormTest, ControlsAreTheSystemsOwnWithTheirSettings) {
  FillZanmoFolder();
  TForm1& form = Open();
  EXPECT_EQ(ClassOf(form.Label1), "Static");
  EXPECT_EQ(ClassOf(form.Label3), "Static");
  EXPECT_EQ(ClassOf(form.ComboBox1), "ComboBox");
  EXPECT_EQ(ClassOf(form.Edit1), "Edit");

  const LONG_PTR combo = StyleOf(form.ComboBox1);
  EXPECT_EQ(combo & 3, CBS_DROPDOWN);  // editable, with a list to drop down
  EXPECT_FALSE(combo & CBS_SORT);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETMINVISIBLE, 0, 0), 8);
  EXPECT_GE(static_cast<unsigned long long>(SendMessageA(form.Edit1, EM_GETLIMITTEXT, 0, 0)),
            0x7FFFFFFEull);
  for (HWND button : ControlsOf(form, qz::front::ControlKind::kButton)) {
    EXPECT_EQ(ClassOf(button), "Button");
    EXPECT_EQ(StyleOf(button) & BS_TYPEMASK, BS_PUSHBUTTON);  // no default button
  }
  // Focusable controls take the focus in creation order.
  for (HWND control : FocusOrder(form)) EXPECT_TRUE(StyleOf(control) & WS_TABSTOP);
  EXPECT_FALSE(StyleOf(form.Label3) & WS_TABSTOP);

  // A long path fits: no length limit.
  const std::string path(40000, 'a');
  SetWindowTextA(form.Edit1, path.c_str());
  EXPECT_EQ(TextOf(form.Edit1), path);
}

TEST_F(FormTest, TabOrderFollowsTheTable) {
  FillZanmoFolder();
  TForm1& form = Open();
  // Round once, back to the first, then one step back to the last.
  std::vector<HWND> order = FocusOrder(form);
  EXPECT_EQ(order.front(), form.ComboBox1);
  order.push_back(order.front());
  EXPECT_EQ(Focused(), order[0]);
  for (std::size_t i = 1; i < order.size(); ++i) {
    Press(VK_TAB);
    EXPECT_EQ(Focused(), order[i]) << i;
  }
  Press(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(Focused(), order[order.size() - 2]);
}

TEST_F(FormTest, LabelsShowTheirWholeText) {
  FillZanmoFolder();
  TForm1& form = Open();
  const HDC screen = GetDC(nullptr);
  for (const HWND label : {form.Label1, form.Label2}) {
    const std::string text = TextOf(label);
    const HGDIOBJ previous =
        SelectObject(screen, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(screen, previous);
    EXPECT_LE(extent.cx, BoxOf(label).width) << Shown(text);
  }
  ReleaseDC(nullptr, screen);
}

TEST_F(FormTest, EscapePressesExitFromEveryControl) {
  FillZanmoFolder();
  for (const test::EscapeCase& c : test::kEscapeCases) {
    SCOPED_TRACE(c.rule);
    TForm1& form = Open();
    SetFocus(ControlIn(form, c.control));
    Press(VK_ESCAPE, c.held == test::Held::kShift     ? std::vector<int>{VK_SHIFT}
                     : c.held == test::Held::kControl ? std::vector<int>{VK_CONTROL}
                                                      : std::vector<int>{});
    EXPECT_EQ(Closed(), c.closes);
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(FormTest, EscapeWithTheListDroppedDownOnlyClosesTheList) {
  FillZanmoFolder();
  TForm1& form = Open();
  SendMessageA(form.ComboBox1, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  ASSERT_TRUE(SendMessageA(form.ComboBox1, CB_GETDROPPEDSTATE, 0, 0));

  Press(VK_ESCAPE);
  EXPECT_FALSE(SendMessageA(form.ComboBox1, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(Closed());
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);

  EXPECT_EQ(Focused(), form.ComboBox1);
  Press(VK_ESCAPE);
  EXPECT_TRUE(Closed());
}

TEST_F(FormTest, EnterPressesOnlyTheFocusedButton) {
  FillZanmoFolder();
  for (const test::EnterCase& c : test::kEnterCases) {
    SCOPED_TRACE(c.rule);
    boxes_.clear();
    TForm1& form = Open();
    const HWND control = ControlIn(form, c.control);
    SetFocus(control);
    Press(VK_RETURN);
    EXPECT_EQ(boxes_, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(Closed(), c.closes);
    if (!Closed()) {
      EXPECT_EQ(Focused(), control);
      EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
    }
  }
}

TEST_F(FormTest, SelectorTypingInTheRealComboBox) {
  FillZanmoFolder();
  for (const test::TypingCase& c : test::kTypingCases) {
    SCOPED_TRACE(c.rule);
    TForm1& form = Open();
    const HWND edit = win32::SelectorEdit(form.ComboBox1);
    ASSERT_EQ(GetFocus(), edit);
    switch (c.start) {
      case test::Start::kAsShown:
        break;
      case test::Start::kEmpty:
        SetWindowTextW(edit, L"");
        break;
      case test::Start::kAllHighlighted:
        SendMessageW(edit, EM_SETSEL, 0, -1);
        break;
      case test::Start::kCaretAtStart:
        SendMessageW(edit, EM_SETSEL, 0, 0);
        break;
    }
    Pump();
    ASSERT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);

    // A keyboard and an input method both type a character as WM_CHAR.
    for (const wchar_t key : qz::encoding::Cp932ToWide(J(c.keys))) {
      if (key == L'\b') {
        Press(VK_BACK);
      } else {
        SendMessageW(edit, WM_CHAR, key, 1);
        Pump();
      }
    }
    const qz::front::SelectorState state = win32::ReadSelector(form.ComboBox1);
    EXPECT_EQ(Shown(state.text), c.text);
    EXPECT_EQ(Shown(state.text.substr(state.highlight_start, state.highlight_length)),
              c.highlighted);
    EXPECT_EQ(state.selected, c.selected);
    EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0), 7);
  }
}

TEST_F(FormTest, SelectorHighlightsItsTextOnKeyboardFocus) {
  FillZanmoFolder();
  for (const test::FocusCase& c : test::kFocusCases) {
    SCOPED_TRACE(c.rule);
    TForm1& form = Open();
    const HWND edit = win32::SelectorEdit(form.ComboBox1);
    const auto arrive = [&](HWND from, const std::vector<int>& modifiers) {
      SetFocus(from);
      SendMessageW(edit, EM_SETSEL, 0, 0);
      Press(VK_TAB, modifiers);
    };
    switch (c.by) {
      case test::FocusBy::kStartUp:
        break;
      case test::FocusBy::kTab:
        arrive(FocusOrder(form).back(), {});
        break;
      case test::FocusBy::kShiftTab:
        arrive(form.Edit1, {VK_SHIFT});
        break;
      case test::FocusBy::kMouseClick: {
        SetFocus(form.Edit1);
        SendMessageW(edit, EM_SETSEL, 0, 0);
        Pump();
        // A click near the edit part's left edge, as the system sends it.
        RECT area{};
        GetClientRect(edit, &area);
        const LPARAM at = MAKELPARAM(2, (area.bottom - area.top) / 2);
        PostMessageA(edit, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(edit, WM_LBUTTONUP, 0, at);
        Pump();
        break;
      }
    }
    EXPECT_EQ(Focused(), form.ComboBox1);
    const qz::front::SelectorState state = win32::ReadSelector(form.ComboBox1);
    EXPECT_EQ(state.text, J("アリス"));
    EXPECT_EQ(state.highlight_length, c.all_highlighted ? state.text.size() : 0u);
  }
}

TEST_F(FormTest, PickingFromTheListSelectsAndLeavingPicksNothingByText) {
  FillZanmoFolder();
  TForm1& form = Open();
  const HWND edit = win32::SelectorEdit(form.ComboBox1);
  for (const wchar_t key : std::wstring(L"Zed")) SendMessageW(edit, WM_CHAR, key, 1);
  Press(VK_TAB);
  EXPECT_EQ(Focused(), form.Edit1);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0), 7);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);

  // Picking from the list, starting from the first entry: with a text that
  // matches no entry the list picks its own start, as the system's does.
  SendMessageA(form.ComboBox1, CB_SETCURSEL, 0, 0);
  SetFocus(form.ComboBox1);
  SendMessageA(form.ComboBox1, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  Press(VK_DOWN);
  Press(VK_RETURN);
  EXPECT_FALSE(SendMessageA(form.ComboBox1, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(form.ComboBox1), J("未設定"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FormTest, NoSlotAfterBackspaceAsksForACharacter) {
  FillZanmoFolder();
  WriteBytes(folder_ / "qurno.txt", J("幹,5\r\n"));
  const std::string before = *ReadBytes(folder_ / "OwnMaterial.ini");
  for (const Control button : {Control("Button4"), Control("Button2")}) {
    SCOPED_TRACE(std::string(qz::front::EntryOf(button).name));
    boxes_.clear();
    TForm1& form = Open();
    SetWindowTextA(form.Edit1, (folder_ / "qurno.txt").c_str());
    SendMessageW(win32::SelectorEdit(form.ComboBox1), EM_SETSEL, 0, 0);
    Press(VK_BACK);
    Click(ControlIn(form, button));
    EXPECT_EQ(boxes_, std::vector<std::string>{"notice: キャラクタを選択してください"});
    EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), CB_ERR);
  }
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
  EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
}

TEST_F(FormTest, EmptyFileFieldAsksForTheQurnoFile) {
  FillZanmoFolder();
  const std::string before = *ReadBytes(folder_ / "OwnMaterial.ini");
  TForm1& form = Open();
  Click(form.Button2);
  EXPECT_EQ(boxes_, std::vector<std::string>{"notice: Qurnoファイルを選択してください"});
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
  EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
}

TEST_F(FormTest, AnErrorIsShownInTheStopBoxAndTheWindowGoesOn) {
  FillZanmoFolder();
  TForm1& form = Open();
  SetWindowTextA(form.Edit1, (folder_ / "no such file.txt").c_str());
  Click(form.Button2);
  EXPECT_EQ(boxes_, std::vector<std::string>{"error: ファイルが見つかりません.\n" +
                                             (folder_ / "no such file.txt")});
  EXPECT_FALSE(Closed());

  boxes_.clear();
  Click(form.Button4);
  EXPECT_EQ(boxes_, std::vector<std::string>{"notice: 初期化終了"});
  EXPECT_EQ(Count(1, 58), "0");
}

TEST_F(FormTest, AFailedWriteShowsItsLineAndTheCauseBelow) {
  FillZanmoFolder();
  std::filesystem::create_directory(folder_ / "OwnMaterial.org");
  const std::optional<std::string> before = ReadBytes(folder_ / "OwnMaterial.ini");
  TForm1& form = Open();
  Click(form.Button4);
  EXPECT_EQ(boxes_, std::vector<std::string>{"error: " + (folder_ / "OwnMaterial.org") +
                                             qz::test::kBackupInTheWayBox});
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
}

TEST_F(FormTest, ConvertThroughTheButtons) {
  FillZanmoFolder();
  WriteBytes(folder_ / "qurno.txt", J("幹,250\r\n糸,80\r\n知らない,7\r\n"));
  const std::string before = *ReadBytes(folder_ / "OwnMaterial.ini");
  const std::string qurno = folder_ / "qurno.txt";
  TForm1& form = Open();
  win32::SetFileDialogHook([&](OPENFILENAMEW& dialog) {
    std::wcscpy(dialog.lpstrFile, qz::encoding::Utf8ToWide(qurno).c_str());
    return true;
  });

  Click(form.Button1);
  EXPECT_EQ(TextOf(form.Edit1), qurno);
  SetFocus(form.ComboBox1);
  Press(VK_DOWN);  // slot 2
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 1);
  Click(form.Button2);

  EXPECT_EQ(
      boxes_,
      std::vector<std::string>{
          "notice: 変換終了\n\n既知の素材名ではないので 1 行を読み飛ばしました\n3: 知らない,7"});
  EXPECT_EQ(Count(2, 0), "250");
  EXPECT_EQ(Count(2, 1), "80");
  EXPECT_EQ(Count(2, 58), "0");
  EXPECT_EQ(Count(1, 0), "-");
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.org"), before);
  EXPECT_EQ(TextOf(form.Edit1), qurno);  // the field keeps its text
}

TEST_F(FormTest, OpenDialogRemembersFileAndFilter) {
  FillZanmoFolder();
  TForm1& form = Open();
  const std::string typed = folder_ / "not there yet.log";
  int runs = 0;
  win32::SetFileDialogHook([&](OPENFILENAMEW& dialog) {
    ++runs;
    EXPECT_EQ(dialog.hwndOwner, form.Handle);
    // Name and pattern of each choice, each ended by a zero byte, and one
    // more zero byte (the literal's own) at the end.
    constexpr wchar_t kFilter[] = L"txt files(*.txt)\0*.txt\0All files(*.*)\0*.*\0";
    EXPECT_EQ(std::wstring(dialog.lpstrFilter, std::size(kFilter)),
              std::wstring(kFilter, std::size(kFilter)));
    EXPECT_EQ(dialog.Flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER));
    EXPECT_EQ(dialog.lpstrTitle, nullptr);
    EXPECT_EQ(dialog.lpstrInitialDir, nullptr);
    EXPECT_EQ(dialog.lpstrDefExt, nullptr);
    EXPECT_GE(dialog.nMaxFile, static_cast<DWORD>(MAX_PATH));
    if (runs == 1) {
      EXPECT_EQ(dialog.nFilterIndex, 1u);
      EXPECT_STREQ(dialog.lpstrFile, L"");
      dialog.nFilterIndex = 2;
      std::wcscpy(dialog.lpstrFile, qz::encoding::Utf8ToWide(typed).c_str());
      return true;
    }
    EXPECT_EQ(dialog.nFilterIndex, 2u);
    EXPECT_EQ(qz::encoding::WideToUtf8(dialog.lpstrFile), typed);
    return false;  // cancel
  });
  Click(form.Button1);
  EXPECT_EQ(TextOf(form.Edit1), typed);
  SetWindowTextA(form.Edit1, "kept");
  Click(form.Button1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(TextOf(form.Edit1), "kept");
}

TEST_F(FormTest, ConvertTellsWhatItSkippedInTheSameBox) {
  for (const test::SkippedCase& c : test::kSkippedCases) {
    SCOPED_TRACE(c.rule);
    boxes_.clear();
    test::FillForConversion(folder_, c.qurno);
    Click(OpenForConversion().Button2);
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
    EXPECT_EQ(Count(2, 0), "250");
  }
}

// The drop as the shell delivers it: WM_DROPFILES to the window that takes
// files (WS_EX_ACCEPTFILES) at or above the control under the pointer. No
// control takes files of its own, so a drop anywhere reaches Form1.
TEST_F(FormTest, FilesDroppedFromTheShell) {
  for (const test::DropCase& c : test::kDropCases) {
    SCOPED_TRACE(c.rule);
    boxes_.clear();
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directory(folder_.path());
    const bool outside = c.dropped == test::Dropped::kOneFileOutside;
    if (!outside) FillZanmoFolder();
    WriteBytes(folder_ / "qurno.txt", J("幹,250\r\n"));
    std::filesystem::create_directory(folder_ / "logs");
    std::vector<std::string> dropped{folder_ / "qurno.txt"};
    if (c.dropped == test::Dropped::kTwoFiles) dropped.push_back(folder_ / "OwnMaterial.ini");
    if (c.dropped == test::Dropped::kFolder) dropped = {folder_ / "logs"};
    TForm1& form = Open();

    EXPECT_EQ((GetWindowLongPtrA(form.Handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, !outside);
    for (HWND control : ControlsOf(form)) {
      EXPECT_FALSE(GetWindowLongPtrA(control, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    }
    SetWindowTextA(form.Edit1, "kept");
    PostMessageA(form.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(ShellDrop(dropped)), 0);
    Pump();
    EXPECT_EQ(TextOf(form.Edit1), c.taken ? folder_ / "qurno.txt" : "kept");
    // Converted on 変換, not before.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
    if (c.taken) {
      Click(form.Button2);
      EXPECT_EQ(boxes_, std::vector<std::string>{"notice: 変換終了"});
      EXPECT_EQ(Count(1, 0), "250");
    }
  }
}

// A name that code page 932 cannot hold reaches the command whole, however
// it comes into the file field: qurnoé.txt is converted, not qurnoe.txt, the
// name it would become in the code page.
TEST_F(FormTest, TheFileFieldKeepsNamesTheCodePageLacks) {
  enum class Way { kDialog, kDrop, kTyped };
  struct Case {
    const char* rule;
    Way way;
    const char* name;
  };
  const Case cases[] = {
      {"chosen in the dialog", Way::kDialog, "qurnoé.txt"},
      {"dropped from the shell", Way::kDrop, "qurnoé.txt"},
      {"typed or pasted", Way::kTyped, "qurnoé.txt"},
      {"an emoji", Way::kDialog, "q😀.txt"},
      {"Hangul", Way::kDrop, "한글.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    boxes_.clear();
    FillZanmoFolder();
    WriteBytes(folder_ / "qurnoe.txt", J("幹,222\r\n"));
    const std::string path = folder_ / c.name;
    WriteBytes(path, J("幹,111\r\n"));
    TForm1& form = Open();
    switch (c.way) {
      case Way::kDialog:
        win32::SetFileDialogHook([&](OPENFILENAMEW& dialog) {
          std::wcscpy(dialog.lpstrFile, qz::encoding::Utf8ToWide(path).c_str());
          return true;
        });
        Click(form.Button1);
        break;
      case Way::kDrop:
        PostMessageA(form.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(ShellDrop({path})), 0);
        Pump();
        break;
      case Way::kTyped:
        SetWindowTextW(form.Edit1, qz::encoding::Utf8ToWide(path).c_str());
        break;
    }
    std::wstring field(static_cast<std::size_t>(GetWindowTextLengthW(form.Edit1)) + 1, L'\0');
    field.resize(static_cast<std::size_t>(
        GetWindowTextW(form.Edit1, field.data(), static_cast<int>(field.size()))));
    EXPECT_EQ(qz::encoding::WideToUtf8(field), path);
    SendMessageA(form.ComboBox1, CB_SETCURSEL, 0, 0);
    Click(form.Button2);
    EXPECT_EQ(boxes_, std::vector<std::string>{"notice: 変換終了"});
    EXPECT_EQ(Count(1, 0), "111");
  }
}

// 確認's box, of our own, as the user meets it: its text and list, the
// list named by the text before it, inside the screen with its controls
// inside it and no text cut (at 144 dots per inch too: ui_win32.preview_144dpi),
// answered from the keyboard; 変換 there leaves what the 変換 button alone leaves.
TEST_F(FormTest, PreviewBoxDrivenByKeys) {
  win32::SetMessageBoxHook(nullptr);
  // A row at another density names it (QZ_TEST_DPI); the screen must have it.
  if (const char* dpi = std::getenv("QZ_TEST_DPI")) {
    const HDC screen = GetDC(nullptr);
    const int density = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(density, std::atoi(dpi)) << "the screen's dots per inch";
  }
  for (const test::PreviewCase& c : test::kPreviewCases) {
    SCOPED_TRACE(c.rule);
    test::TempFolder alone;
    test::FillForConversion(alone, c.qurno);
    qz::front::FormLogic(alone.path(), [](const Text&) {}).Convert(1, alone / "qurno.txt");
    const std::optional<std::string> before = test::FillForConversion(folder_, c.qurno);
    TForm1& form = OpenForConversion();

    std::string list;
    std::string buttons;
    bool named = true;
    bool inside_screen = false;
    std::string layout_failure = "no box";
    std::vector<BoxPlayer::Act> acts{[&](HWND box) {
      buttons = ButtonsOf(box);
      layout_failure = LayoutFailureIn(box);
      list.clear();
      if (const HWND shown = FindWindowExA(box, nullptr, "LISTBOX", nullptr)) {
        const auto count = SendMessageA(shown, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
          std::string row(static_cast<std::size_t>(
                              SendMessageA(shown, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) +
                              1,
                          '\0');
          row.resize(static_cast<std::size_t>(SendMessageA(
              shown, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(row.data()))));
          list += (i == 0 ? "" : "\n") + Shown(row);
        }
        // Screen readers name it by the label right before it.
        const HWND label = GetWindow(shown, GW_HWNDPREV);
        named = label && ClassOf(label) == "Static" && !TextOf(label).empty();
      }
      RECT outer{};
      GetWindowRect(box, &outer);
      inside_screen = outer.left >= 0 && outer.top >= 0 &&
                      outer.right <= GetSystemMetrics(SM_CXSCREEN) &&
                      outer.bottom <= GetSystemMetrics(SM_CYSCREEN);
      switch (c.key) {
        case test::PreviewKey::kEnter:
          PressIn(box, VK_RETURN);
          return true;
        case test::PreviewKey::kEscape:
          PressIn(box, VK_ESCAPE);
          return true;
        case test::PreviewKey::kAltConvert:
          AltPressIn(box, 'v');
          return true;
        case test::PreviewKey::kTabToConvert:
          // One Tab a time, until 変換 has the focus.
          if (GetFocus() && TextOf(GetFocus()) == J("変換(&V)")) {
            PressIn(box, VK_RETURN);
            return true;
          }
          PressIn(box, VK_TAB);
          return false;
      }
      return false;
    }};
    if (c.notice) {
      acts.push_back([](HWND box) {
        PressIn(box, VK_RETURN);
        return true;
      });
    }
    std::vector<std::string> expected{c.text};
    if (c.notice) expected.push_back(std::string(c.notice).substr(std::string("notice: ").size()));
    {
      const BoxPlayer player(form.Handle, acts);
      SetFocus(ControlIn(form, Control("Button5")));
      Press(VK_RETURN);
      EXPECT_EQ(player.failure, "");
      EXPECT_EQ(player.seen, expected);
    }
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(buttons, "変換(&V)|閉じる(&C)|");
    EXPECT_TRUE(named);
    EXPECT_TRUE(inside_screen);
    EXPECT_EQ(layout_failure, "");
    if (c.converts) {
      EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), ReadBytes(alone / "OwnMaterial.ini"));
    } else {
      EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
      EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
    }
    EXPECT_FALSE(Closed());
    form_.reset();
  }
}

// 元に戻す on the closing notice, a box of our own, pressed with Alt+U.
TEST_F(FormTest, UndoOnTheClosingNotice) {
  win32::SetMessageBoxHook(nullptr);
  for (const test::UndoCase& c : test::kUndoCases) {
    SCOPED_TRACE(c.rule);
    const std::optional<std::string> before = test::FillForConversion(folder_);
    TForm1& form = OpenForConversion();

    std::optional<std::string> zanmo_wrote;
    std::string offered;
    std::vector<BoxPlayer::Act> acts{[&](HWND box) {
      offered = ButtonsOf(box);
      if (c.meanwhile == test::Meanwhile::kZanmoWrites) {
        test::ZanmoWrites(folder_);
        zanmo_wrote = ReadBytes(folder_ / "OwnMaterial.ini");
      }
      if (c.answer == test::Answer::kUndo) {
        AltPressIn(box, 'u');
      } else {
        PressIn(box, VK_RETURN);
      }
      return true;
    }};
    std::vector<std::string> expected;
    for (const char* shown : c.boxes) {
      if (!shown) continue;
      expected.push_back(std::string(shown).substr(std::string("notice: ").size()));
      if (expected.size() > 1) {
        acts.push_back([](HWND box) {
          PressIn(box, VK_RETURN);
          return true;
        });
      }
    }
    {
      const BoxPlayer player(form.Handle, acts);
      SetFocus(ControlIn(form, c.button));
      Press(VK_RETURN);
      EXPECT_EQ(player.failure, "");
      EXPECT_EQ(player.seen, expected);
    }
    EXPECT_EQ(offered, "OK|元に戻す(&U)|");
    const std::optional<std::string> after = ReadBytes(folder_ / "OwnMaterial.ini");
    if (c.as_before) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after, before);
    }
    if (zanmo_wrote) {
      EXPECT_EQ(after, zanmo_wrote);
    }
    EXPECT_FALSE(Closed());
    form_.reset();
  }
}

// 履歴 driven by keys, the real boxes: the history box as the rows say, its
// question, and the closing notice, which offers 元に戻す as after any
// command.
TEST_F(FormTest, HistoryBoxDrivenByKeys) {
  win32::SetMessageBoxHook(nullptr);
  Control history = Control("Button1");
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.action == qz::front::ButtonAction::kHistory) history = ControlOf(entry);
  }
  for (const test::HistoryCase& c : test::kHistoryCases) {
    SCOPED_TRACE(c.rule);
    const std::vector<std::string> states = test::FillHistory(folder_);
    TForm1& form = Open();
    std::vector<std::string> lines;
    std::string list_named;
    std::string question;
    std::string offered;
    std::vector<BoxPlayer::Act> acts{[&](HWND box) {
      const HWND list = GetDlgItem(box, win32::kHistoryListId);
      if (list == nullptr || GetFocus() != list) return false;
      for (LRESULT i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
        std::string line(static_cast<std::size_t>(SendMessageA(list, LB_GETTEXTLEN, i, 0)), '\0');
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        lines.push_back(Shown(line));
      }
      // A screen reader names a list by the label right before it.
      list_named = Shown(TextOf(GetWindow(list, GW_HWNDPREV)));
      switch (c.keys) {
        case test::BoxKeys::kEnter:
          PressIn(box, VK_RETURN);
          break;
        case test::BoxKeys::kDownEnter:
          PressIn(box, VK_DOWN);
          PressIn(box, VK_RETURN);
          break;
        case test::BoxKeys::kAltR:
          AltPressIn(box, 'r');
          break;
        case test::BoxKeys::kEscape:
          PressIn(box, VK_ESCAPE);
          break;
        case test::BoxKeys::kAltC:
          AltPressIn(box, 'c');
          break;
      }
      return true;
    }};
    if (c.question != test::Question::kNone) {
      acts.push_back([&](HWND box) {
        question = BoxTextOf(box);
        if (c.question == test::Question::kRestore) {
          AltPressIn(box, 'r');
        } else {
          PressIn(box, VK_ESCAPE);
        }
        return true;
      });
    }
    if (c.question == test::Question::kRestore) {
      acts.push_back([&](HWND box) {
        offered = ButtonsOf(box);
        if (c.undo) {
          AltPressIn(box, 'u');
        } else {
          PressIn(box, VK_RETURN);
        }
        return true;
      });
      if (c.undo) {
        acts.push_back([](HWND box) {
          PressIn(box, VK_RETURN);
          return true;
        });
      }
    }
    {
      const BoxPlayer player(form.Handle, acts);
      if (c.alt_h) {
        AltPressIn(form.Handle, 'h');
        Pump();
      } else {
        SetFocus(ControlIn(form, history));
        Press(VK_RETURN);
      }
      EXPECT_EQ(player.failure, "");
    }
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].ends_with("初期化（キャラクタ3）")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("初期化（キャラクタ1）")) << lines[1];
    EXPECT_EQ(list_named, "戻せる状態（新しい順）(&L)");
    if (c.question != test::Question::kNone) {
      // The question names the chosen state's date and time, as its line does.
      const std::string& chosen = lines[c.keys == test::BoxKeys::kDownEnter ? 1 : 0];
      EXPECT_TRUE(question.starts_with(chosen.substr(0, chosen.find("  ")))) << question;
    }
    if (c.question == test::Question::kRestore) {
      EXPECT_EQ(offered, "OK|元に戻す(&U)|");
    }
    EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), states[static_cast<std::size_t>(c.restored)]);
    EXPECT_FALSE(Closed());
    form_.reset();
  }
}

// 元に戻す while another program holds OwnMaterial.ini open: the notice says
// so and offers 元に戻す again, which puts the file back once it is let go.
TEST_F(FormTest, UndoWhileAnotherProgramHoldsTheFileIsOfferedAgain) {
  win32::SetMessageBoxHook(nullptr);
  const std::optional<std::string> before = test::FillForConversion(folder_);
  TForm1& form = OpenForConversion();
  HANDLE held = INVALID_HANDLE_VALUE;
  std::vector<std::string> offered;
  const auto offer = [&](HWND box) { offered.push_back(ButtonsOf(box)); };
  std::vector<BoxPlayer::Act> acts{[&](HWND box) {
                                     offer(box);
                                     held = CreateFileA((folder_ / "OwnMaterial.ini").c_str(),
                                                        GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr);
                                     AltPressIn(box, 'u');
                                     return true;
                                   },
                                   [&](HWND box) {
                                     offer(box);
                                     CloseHandle(held);
                                     AltPressIn(box, 'u');
                                     return true;
                                   },
                                   [&](HWND box) {
                                     offer(box);
                                     PressIn(box, VK_RETURN);
                                     return true;
                                   }};
  {
    const BoxPlayer player(form.Handle, acts);
    SetFocus(ControlIn(form, Control("Button4")));
    Press(VK_RETURN);
    EXPECT_EQ(player.failure, "");
    EXPECT_EQ(player.seen,
              (std::vector<std::string>{
                  "初期化終了",
                  "Zanmo が OwnMaterial.ini を開いているようなので、まだ元に戻していません。Zanmo "
                  "を閉じてから、もう一度「元に戻す」を押してください",
                  "元に戻しました"}));
  }
  EXPECT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(offered, (std::vector<std::string>{"OK|元に戻す(&U)|", "OK|元に戻す(&U)|", "OK|"}));
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
  EXPECT_FALSE(Closed());
}

// The wait box of our own while another command (the test, holding the
// folder's lock) holds Zanmo's folder.
TEST_F(FormTest, WaitBoxWhileAnotherCommandHoldsTheFolder) {
  win32::SetMessageBoxHook(nullptr);
  for (const test::WaitCase& c : test::kWaitCases) {
    SCOPED_TRACE(c.rule);
    const std::optional<std::string> before = test::FillForConversion(folder_);
    TForm1& form = OpenForConversion();

    qz::platform::Folder held(folder_.path());
    std::optional<qz::platform::FolderLock> other(std::in_place, held, "OwnMaterial.ini",
                                                  "OwnMaterial.org");
    ASSERT_TRUE(other->held());
    std::optional<std::string> while_waiting;
    bool lock_taken = true;
    bool asked_to_paint = false;
    bool repainted = false;
    std::string buttons;
    std::vector<BoxPlayer::Act> acts{[&](HWND box) {
      // The window repaints behind the box while the command waits.
      if (!asked_to_paint) {
        asked_to_paint = true;
        InvalidateRect(form.Handle, nullptr, TRUE);
        return false;
      }
      if (GetUpdateRect(form.Handle, nullptr, FALSE)) return false;
      repainted = true;
      buttons = ButtonsOf(box);
      while_waiting = ReadBytes(folder_ / "OwnMaterial.ini");
      switch (c.end) {
        case test::WaitEnd::kEscape:
          PressIn(box, VK_ESCAPE);
          break;
        case test::WaitEnd::kEnter:
          PressIn(box, VK_RETURN);
          break;
        case test::WaitEnd::kCloseButton:
          // As the close box asks, at once; the other command then lets
          // go, which must not let the stopped command write after all.
          SendMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
          other.reset();
          break;
        case test::WaitEnd::kAltF4:
          AltKeyIn(box, VK_F4);
          break;
        case test::WaitEnd::kOtherEnds:
          other.reset();
          break;
        case test::WaitEnd::kEscapeAsTheOtherEnds:
        case test::WaitEnd::kCloseAsTheOtherEnds:
          // Queued, not yet handled, when the other lets go; handled once
          // the waiting command holds the lock.
          if (c.end == test::WaitEnd::kEscapeAsTheOtherEnds) {
            PressIn(box, VK_ESCAPE);
          } else {
            AltKeyIn(box, VK_F4);
          }
          other.reset();
          lock_taken = test::UntilTheLockIsTaken(folder_);
          break;
      }
      return true;
    }};
    if (c.box) {
      acts.push_back([](HWND box) {
        PressIn(box, VK_RETURN);
        return true;
      });
    }
    {
      const BoxPlayer player(form.Handle, acts, [&] { other.reset(); });
      SetFocus(ControlIn(form, c.button));
      Press(VK_RETURN);
      other.reset();
      EXPECT_EQ(player.failure, "");
      std::vector<std::string> expected{"ほかの操作が終わるのを待っています…"};
      if (c.box) expected.push_back(std::string(c.box).substr(std::string("notice: ").size()));
      EXPECT_EQ(player.seen, expected);
    }
    EXPECT_TRUE(repainted);
    EXPECT_TRUE(lock_taken) << "the waiting command never took the lock";
    EXPECT_EQ(buttons, "キャンセル|");
    EXPECT_EQ(while_waiting, before);
    if (c.written) {
      EXPECT_NE(ReadBytes(folder_ / "OwnMaterial.ini"), before);
      EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.org"), before);
    } else {
      EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
      EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.org"), std::nullopt);
    }
    EXPECT_FALSE(Closed());
    form_.reset();
  }
}

// Another Zanmo folder put where the window read its names from: 初期化
// writes nothing in either, says so, and the window shows the new folder's
// names, where the next 初期化 then works.
TEST_F(FormTest, AFolderReplacedSinceTheNamesIsNotWrittenAndItsNamesAreRead) {
  FillZanmoFolder();
  const std::optional<std::string> first = ReadBytes(folder_ / "OwnMaterial.ini");
  TForm1& form = Open();
  const auto first_entry = [&form] {
    char entry[64] = {};
    SendMessageA(form.ComboBox1, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
    return std::string(entry);
  };
  ASSERT_EQ(first_entry(), J("アリス"));
  const std::string aside = test::ReplaceWithAnotherZanmoFolder(folder_);
  const std::optional<std::string> second = ReadBytes(folder_ / "OwnMaterial.ini");

  Click(form.Button4);
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "notice: Zanmoのフォルダがほかのフォルダに置き換えられ"
                        "たので、何も書き込みませんでした。キャラクタ名を読み直します"});
  EXPECT_EQ(ReadBytes(aside + "OwnMaterial.ini"), first);
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), second);
  EXPECT_FALSE(ReadBytes(aside + "OwnMaterial.org"));
  EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
  EXPECT_EQ(first_entry(), J("別人"));

  boxes_.clear();
  Click(form.Button4);
  EXPECT_EQ(boxes_, std::vector<std::string>{"notice: 初期化終了"});
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.org"), second);
  std::filesystem::remove_all(aside);
}

}  // namespace
