#include "front/form_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/profile.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/window_scenarios.h"

namespace qz::front {
namespace {

using test::J;
using test::ReadBytes;
using test::WriteBytes;

// The window's logic on a temporary Zanmo folder, with its notices and
// error boxes collected as texts.
class FormLogicTest : public ::testing::Test {
 protected:
  FormLogic Logic() {
    return FormLogic(folder_.path(), [this](const Text& notice) { notices_.push_back(notice); });
  }

  // Runs handler as a front-end runs a button's handler.
  void Press(const std::function<void()>& handler) {
    RunHandler(handler, [this](const Text& shown) { errors_.push_back(shown); });
  }

  void FillZanmoFolder() { test::FillZanmoFolder(folder_); }

  Text Count(int slot, int key) const { return test::CountIn(folder_, slot, key); }

  test::TempFolder folder_;
  std::vector<Text> notices_;
  std::vector<Text> errors_;
};

TEST_F(FormLogicTest, OutsideZanmosFolderShowsTheTwoLineNoticeAndTheExitButton) {
  struct Case {
    const char* rule;
    bool save_data_is_a_folder;
  };
  for (const Case c : {Case{"no SaveData.ini at all", false},
                       Case{"a folder named SaveData.ini is no file", true}}) {
    SCOPED_TRACE(c.rule);
    if (c.save_data_is_a_folder) std::filesystem::create_directory(folder_ / "SaveData.ini");
    const FormView view = Logic().Create();
    EXPECT_EQ(view.state, FormState::kOutside);
    // The two lines joined by CR LF, with no line end after the second.
    EXPECT_EQ(
        view.notice,
        J("動作に必要なファイルが見つかりません\r\nZanmoのフォルダに入れて使用するツールです"));
    EXPECT_TRUE(view.entries.empty());
    EXPECT_EQ(view.selected, -1);
    EXPECT_EQ(view.focus, Control::kButton3);
  }
  EXPECT_TRUE(notices_.empty());
}

TEST_F(FormLogicTest, ReadyOffersTheSevenNamesWithTheFirstSelected) {
  FillZanmoFolder();
  const FormView view = Logic().Create();
  EXPECT_EQ(view.state, FormState::kReady);
  EXPECT_EQ(view.notice, "");
  const Text unset = J("未設定");
  EXPECT_EQ(view.entries,
            (std::vector<Text>{J("アリス"), unset, "carol", "Carol", unset, "", unset}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.focus, Control::kComboBox1);
}

TEST(FormControls, EachStateShowsItsControls) {
  for (const ControlEntry& entry : kControls) {
    SCOPED_TRACE(entry.name);
    const bool notice_or_exit =
        entry.control == Control::kLabel3 || entry.control == Control::kButton3;
    EXPECT_EQ(Shows(FormState::kOutside, entry.control), notice_or_exit);
    EXPECT_EQ(Shows(FormState::kReady, entry.control), entry.control != Control::kLabel3);
  }
}

TEST(FormControls, ACommandButtonHasItsCommandAndNoOtherControlHasOne) {
  for (const ControlEntry& entry : kControls) {
    EXPECT_EQ(entry.action == ButtonAction::kCommand, entry.command != nullptr) << entry.name;
  }
  EXPECT_EQ(EntryOf(Control::kButton2).command, &ConvertCommand);
  EXPECT_EQ(EntryOf(Control::kButton4).command, &InitializeCommand);
}

TEST(FormControls, TabOrderRunsInCreationOrderFromTheSelector) {
  // Front-ends rely on this: a control's place among the focusable ones in
  // kControls is its tab order.
  std::vector<std::string_view> order;
  for (const ControlEntry& entry : kControls) {
    if (entry.tab_order < 0) continue;
    EXPECT_EQ(entry.tab_order, static_cast<int>(order.size())) << entry.name;
    order.push_back(entry.name);
  }
  EXPECT_EQ(order, (std::vector<std::string_view>{"ComboBox1", "Edit1", "Button1", "Button2",
                                                  "Button3", "Button4", "Button5"}));
  EXPECT_EQ(EntryOf(Control::kButton4).caption, J("初期化"));
  EXPECT_EQ(EntryOf(Control::kLabel3).design, kClientArea);
}

TEST(FormControls, ScaledBoxesFollowTheLineAndLabelsReachTheirFields) {
  struct Case {
    const char* rule;
    Control control;
    int line_height;
    Box box;
  };
  const Case cases[] = {
      {"a button as drawn at 13 pixels", Control::kButton1, 13, kButton1Box},
      {"a button scaled to 16 pixels", Control::kButton3, 16, {380, 102, 92, 31}},
      {"Label1 reaches the selector", Control::kLabel1, 13, {8, 11, 68, 13}},
      {"Label2 reaches the file field, scaled", Control::kLabel2, 16, {10, 53, 84, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ScaledBox(c.control, c.line_height), c.box);
  }
}

TEST_F(FormLogicTest, ConvertAndInitializeRunTheCommandsOnTheSelectedSlot) {
  FillZanmoFolder();
  WriteBytes(folder_ / "qurno.txt", J("幹,250\r\n糸,80\r\n知らない,7\r\n"));
  const std::string before = *ReadBytes(folder_ / "OwnMaterial.ini");
  const FormLogic logic = Logic();

  Press([&] { logic.Convert(1, folder_ / "qurno.txt"); });
  EXPECT_EQ(notices_, std::vector<Text>{J("変換終了\r\n\r\n既知の素材名ではないので 1 行を"
                                          "読み飛ばしました\r\n3: 知らない,7")});
  EXPECT_EQ(Count(2, 0), "250");
  EXPECT_EQ(Count(2, 1), "80");
  EXPECT_EQ(Count(2, 58), "0");
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.org"), before);

  notices_.clear();
  Press([&] { logic.Initialize(1); });
  EXPECT_EQ(notices_, std::vector<Text>{J("初期化終了")});
  EXPECT_EQ(Count(2, 0), "0");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FormLogicTest, WithoutASelectedSlotTheCommandsAskForACharacter) {
  FillZanmoFolder();
  WriteBytes(folder_ / "qurno.txt", J("幹,250\r\n"));
  const std::string before = *ReadBytes(folder_ / "OwnMaterial.ini");
  const FormLogic logic = Logic();
  Press([&] { logic.Convert(-1, folder_ / "qurno.txt"); });
  Press([&] { logic.Initialize(-1); });
  EXPECT_EQ(notices_, std::vector<Text>(2, J("キャラクタを選択してください")));
  EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
  EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FormLogicTest, AnErrorReachesTheOneCatchingPlaceWithItsFullStop) {
  FillZanmoFolder();
  const FormLogic logic = Logic();
  EXPECT_THROW(logic.Convert(1, folder_ / "no such file.txt"), Error);

  Press([&] { logic.Convert(1, folder_ / "no such file.txt"); });
  EXPECT_EQ(errors_, std::vector<Text>{J("ファイルが見つかりません.")});
  EXPECT_TRUE(notices_.empty());

  // The window goes on: the next handler runs as usual.
  Press([&] { logic.Initialize(0); });
  EXPECT_EQ(notices_, std::vector<Text>{J("初期化終了")});
  EXPECT_EQ(errors_.size(), 1u);
}

}  // namespace
}  // namespace qz::front
