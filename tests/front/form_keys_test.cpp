/*
 * Checks the form's keyboard rules and the label font as plain functions, without opening a
 * window. KeyActionFor turns a key press, the focused control and the state of the drop-down list
 * into an action; ButtonForAltKey finds the button for a marked letter among those the form state
 * shows. LabelFontPixels picks one font size for both labels from a width function the caller
 * passes in, so the test can supply made-up measurements.
 */
#include "front/form_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qz::front {
namespace {

TEST(FormKeys, EscEnterAndTabFollowTheWindowsRules) {
  struct Case {
    const char* rule;
    KeyPress key;
    std::optional<Control> focused;
    bool list_open;
    KeyAction action;
  };
  // The flags after the key are Shift, Ctrl, Alt and Meta in that order, as the cases below use
  // them; a flag left out counts as not held.
  const KeyPress esc{Key::kEscape};
  const KeyPress enter{Key::kEnter};
  const KeyPress tab{Key::kTab};
  // Shift works differently for each key: it reverses Tab, makes Esc pass on, and leaves Enter on
  // a button ignored rather than passed on. An open list comes before the button rules, so both
  // plain Esc and plain Enter go through to it.
  const Case cases[] = {
      {"Esc presses 終了 from a field", esc, Control("Edit1"), false, KeyAction::kPressExit},
      {"Esc presses 終了 from another button", esc, Control("Button2"), false,
       KeyAction::kPressExit},
      {"Esc presses 終了 with no control focused", esc, std::nullopt, false, KeyAction::kPressExit},
      {"Esc with the list open only closes the list", esc, Control("ComboBox1"), true,
       KeyAction::kPass},
      {"Shift+Esc passes on", {Key::kEscape, true}, Control("Edit1"), false, KeyAction::kPass},
      {"Ctrl+Esc passes on",
       {Key::kEscape, false, true},
       Control("Button2"),
       false,
       KeyAction::kPass},
      {"Alt+Esc passes on",
       {Key::kEscape, false, false, true},
       Control("Button2"),
       false,
       KeyAction::kPass},
      {"Meta+Esc passes on",
       {Key::kEscape, false, false, false, true},
       Control("Button2"),
       false,
       KeyAction::kPass},
      {"Enter presses the focused button", enter, Control("Button4"), false,
       KeyAction::kPressFocused},
      {"Enter in the file field does nothing", enter, Control("Edit1"), false, KeyAction::kIgnore},
      {"Enter in the selector does nothing", enter, Control("ComboBox1"), false,
       KeyAction::kIgnore},
      {"Enter with the list open picks from the list", enter, Control("ComboBox1"), true,
       KeyAction::kPass},
      {"Shift+Enter on a button does nothing",
       {Key::kEnter, true},
       Control("Button2"),
       false,
       KeyAction::kIgnore},
      {"Enter with no control focused does nothing", enter, std::nullopt, false,
       KeyAction::kIgnore},
      {"Tab moves on", tab, Control("Edit1"), false, KeyAction::kFocusNext},
      {"Shift+Tab moves back",
       {Key::kTab, true},
       Control("Edit1"),
       false,
       KeyAction::kFocusPrevious},
      {"Ctrl+Tab passes on", {Key::kTab, false, true}, Control("Edit1"), false, KeyAction::kPass},
      {"another key passes on", {Key::kOther}, Control("Button1"), false, KeyAction::kPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(KeyActionFor(c.key, c.focused, c.list_open), c.action);
  }
}

TEST(LabelFont, ShrinksBothLabelsUntilBothCaptionsFitButNotBelowTheSmallestSize) {
  // Captions measured as pixels_per_byte pixels per byte at the window's
  // 11-pixel font, in proportion below it. Label1's room at a 13-pixel line
  // is 68 pixels and Label2's 68; キャラクタ名 is 12 bytes, Qurnoファイル 13.
  struct Case {
    const char* rule;
    int pixels_per_byte;
    int pixels;
  };
  // At 5 pixels a byte the captions take 60 and 65 of the 68 pixels, so 11 stands. At 6 the
  // 13-byte caption takes 78 at size 11, 70 at 10 and 63 at 9, so 9 is the first size that fits,
  // though the 12-byte one already fits at 10 with 65. At 40 even size 2 would need 94, so the
  // lower limit decides.
  const Case cases[] = {
      {"both fit: the window's font", 5, 11},
      {"the wider one decides", 6, 9},
      {"never below the smallest size", 40, kSmallestLabelPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto width = [&c](int pixels, std::string_view caption) {
      return static_cast<int>(caption.size()) * c.pixels_per_byte * pixels / 11;
    };
    EXPECT_EQ(LabelFontPixels(11, 13, width), c.pixels);
  }
}

// Alt with a button's marked letter presses it, in either case, only while
// the window shows it; a letter no caption marks presses nothing.
TEST(FormKeys, AltWithAMarkedLetterFindsItsButton) {
  std::optional<Control> history;
  for (const ControlEntry& entry : kControls) {
    if (entry.action == ButtonAction::kHistory) history = ControlOf(entry);
  }
  // Without this, a table that has no history button would let an empty result match an empty
  // expectation.
  ASSERT_TRUE(history);
  EXPECT_EQ(ButtonForAltKey('h', FormState::kReady), history);
  EXPECT_EQ(ButtonForAltKey('H', FormState::kReady), history);
  EXPECT_EQ(ButtonForAltKey('h', FormState::kOutside), std::nullopt);
  EXPECT_EQ(ButtonForAltKey('x', FormState::kReady), std::nullopt);
}

}  // namespace

}  // namespace qz::front
