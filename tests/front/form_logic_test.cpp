/*
 * Drives the window's logic without a window, on a temporary folder filled like Zanmo's. Most
 * handlers are called through Press, and what happens lands in two lists: notices that FormLogic
 * sends to its callback and errors that RunHandler catches. The tests then read the ini and its
 * .org copy to see what was written. The selection is counted from 0 while the ini's slots are
 * counted from 1, so selection 1 is slot 2. The FormControls tests need no folder and check the
 * control table itself.
 */
#include "front/form_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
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
  // Each call builds a fresh FormLogic on the same folder. Its callback holds this fixture's
  // address, so the object must not outlive the test.
  FormLogic Logic() {
    return FormLogic(folder_.path(), [this](const Text& notice) { notices_.push_back(notice); });
  }

  // Runs handler as a front-end runs a button's handler.
  void Press(const std::function<void()>& handler) {
    RunHandler(handler, [this](const Text& shown) { errors_.push_back(shown); });
  }

  void FillZanmoFolder() { test::FillZanmoFolder(folder_); }

  // slot is the number in the ini's section name, counted from 1, and key is the material's
  // number, from 0 to 58.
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
    // The folder made for the second case stays on the disk, so the case without any SaveData.ini
    // has to come first.
    if (c.save_data_is_a_folder) std::filesystem::create_directory(folder_ / "SaveData.ini");
    const FormView view = Logic().Create();
    EXPECT_EQ(view.state, FormState::kOutside);
    // The two lines joined by CR LF, with no line end after the second.
    EXPECT_EQ(
        view.notice,
        J("動作に必要なファイルが見つかりません\r\nZanmoのフォルダに入れて使用するツールです"));
    EXPECT_TRUE(view.entries.empty());
    EXPECT_EQ(view.selected, -1);
    EXPECT_EQ(view.focus, Control("Button3"));
  }
  EXPECT_TRUE(notices_.empty());
}

TEST_F(FormLogicTest, ReadyOffersTheSevenNamesWithTheFirstSelected) {
  FillZanmoFolder();
  const FormView view = Logic().Create();
  EXPECT_EQ(view.state, FormState::kReady);
  EXPECT_EQ(view.notice, "");
  const Text unset = J("未設定");
  // The list has one entry per slot, so a position in it is the slot's index: unset slots keep
  // their place, an empty entry is distinct from an unset one, and names that differ only in case
  // both stay.
  EXPECT_EQ(view.entries,
            (std::vector<Text>{J("アリス"), unset, "carol", "Carol", unset, "", unset}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.focus, Control("ComboBox1"));
}

TEST(FormControls, EachStateShowsItsControls) {
  for (const ControlEntry& entry : kControls) {
    SCOPED_TRACE(entry.name);
    const bool notice_or_exit =
        ControlOf(entry) == Control("Label3") || ControlOf(entry) == Control("Button3");
    EXPECT_EQ(Shows(FormState::kOutside, ControlOf(entry)), notice_or_exit);
    EXPECT_EQ(Shows(FormState::kReady, ControlOf(entry)), ControlOf(entry) != Control("Label3"));
  }
}

TEST(FormControls, ACommandButtonHasItsCommandAndNoOtherControlHasOne) {
  for (const ControlEntry& entry : kControls) {
    // Checked in both directions: a button marked kCommand without a command fails, and so does a
    // command on any other entry.
    EXPECT_EQ(entry.action == ButtonAction::kCommand, entry.command != nullptr) << entry.name;
  }
  EXPECT_EQ(EntryOf(Control("Button2")).command, &ConvertCommand);
  EXPECT_EQ(EntryOf(Control("Button4")).command, &InitializeCommand);
}

TEST(FormControls, TabOrderRunsInCreationOrderFromTheSelector) {
  // Front-ends rely on this: a control's place among the focusable ones in
  // kControls is its tab order.
  std::vector<std::string_view> order;
  for (const ControlEntry& entry : kControls) {
    if (entry.tab_order < 0) continue;
    // The numbers must start at 0 and rise by one in table order, as order.size() is the count of
    // focusable entries seen so far. Entries with a negative tab_order are left out of the count.
    EXPECT_EQ(entry.tab_order, static_cast<int>(order.size())) << entry.name;
    order.push_back(entry.name);
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "ComboBox1");
  EXPECT_EQ(EntryOf(Control("Button4")).caption, J("初期化"));
  EXPECT_EQ(EntryOf(Control("Label3")).design, kClientArea);
}

TEST(FormControls, ScaledBoxesFollowTheLineAndLabelsReachTheirFields) {
  struct Case {
    const char* rule;
    Control control;
    int line_height;
    Box box;
  };
  // Boxes are left, top, width, height. A label's width runs up to its field: 8 + 68 = 76 at 13
  // pixels, and 10 + 84 = 94 at 16. Its height is the line height itself.
  const Case cases[] = {
      {"a button as drawn at 13 pixels", Control("Button1"), 13, kButton1Box},
      {"a button scaled to 16 pixels", Control("Button3"), 16, {380, 102, 92, 31}},
      {"Label1 reaches the selector", Control("Label1"), 13, {8, 11, 68, 13}},
      {"Label2 reaches the file field, scaled", Control("Label2"), 16, {10, 53, 84, 16}},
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

  // Selection 1 writes slot 2. The first two lines set keys 0 and 1; the third names no known
  // material, so it is skipped and told with its line number, 3, and the conversion still ends
  // normally.
  Press([&] { logic.Convert(1, folder_ / "qurno.txt"); });
  EXPECT_EQ(notices_, std::vector<Text>{J("変換終了\r\n\r\n既知の素材名ではないので 1 行を"
                                          "読み飛ばしました\r\n3: 知らない,7")});
  EXPECT_EQ(Count(2, 0), "250");
  EXPECT_EQ(Count(2, 1), "80");
  // The file does not name the last material, and its count is 0 after the conversion.
  EXPECT_EQ(Count(2, 58), "0");
  // The .org copy holds the ini as it was before the conversion, byte for byte.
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
  // ReadBytes gives an empty optional for a file that is not there, so this says that no copy was
  // made either.
  EXPECT_FALSE(ReadBytes(folder_ / "OwnMaterial.org"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FormLogicTest, AnErrorReachesTheOneCatchingPlaceWithItsFullStop) {
  FillZanmoFolder();
  const FormLogic logic = Logic();
  // Called without Press, the error leaves Convert as an exception, which is what RunHandler
  // relies on to show it.
  EXPECT_THROW(logic.Convert(1, folder_ / "no such file.txt"), Error);

  Press([&] { logic.Convert(1, folder_ / "no such file.txt"); });
  // The box names the file it looked for, under the message.
  EXPECT_EQ(errors_, std::vector<Text>{J("ファイルが見つかりません.\n") + folder_ / "no such file.txt"});
  EXPECT_TRUE(notices_.empty());

  // The window goes on: the next handler runs as usual.
  Press([&] { logic.Initialize(0); });
  EXPECT_EQ(notices_, std::vector<Text>{J("初期化終了")});
  EXPECT_EQ(errors_.size(), 1u);
}

// 確認: what 変換 would write into slot 2, for a table of Qurno files and
// inis, with the lines 変換 would tell; it writes nothing, and what ends
// 変換 before it writes ends it the same way, without a box.
TEST_F(FormLogicTest, PreviewShowsWhatConvertWouldWriteAndWritesNothing) {
  struct Case {
    const char* rule;
    const char* ini;  // UTF-8
    std::string qurno;
    const char* summary;
    std::vector<const char*> lines;
  };
  // All 59 keys of slot 2 at 0, so that a case starting from it reports only the changes its Qurno
  // file makes, with no empty counts going to 0.
  const std::string all_zero = [] {
    std::string section = "[キャラ別所持数2]\r\n";
    for (int key = 0; key < 59; ++key) section += std::to_string(key) + "=0\r\n";
    return section;
  }();
  // In the second case the lines follow the keys, 幹 (0) before 研磨剤 (4), not the file, and 59
  // materials less the 2 listed leave 57 going from empty to 0. An odd count is kept as written:
  // abc stays abc, and 炭,1,500 gives 1 with its extra field told. Some ini pointers refer to
  // all_zero, which has to outlive this table.
  const Case cases[] = {
      {"nothing changes", all_zero.c_str(), J("幹,0\r\n"), "所持数が変わる素材はありません", {}},
      {"changes in catalogue order, with the empty ones going to 0 counted",
       "[キャラ別所持数2]\r\n0=9\r\n4=3\r\n",
       J("研磨剤,5\r\n幹,250\r\n"),
       "2 種類の素材の所持数が変わります\r\nほかに 57 種類の素材が空から 0 になります",
       {"幹: 9 → 250", "研磨剤: 3 → 5"}},
      {"a count from none is listed with （なし）",
       "[キャラ別所持数2]\r\n",
       J("糸,80\r\n"),
       "1 種類の素材の所持数が変わります\r\nほかに 58 種類の素材が空から 0 になります",
       {"糸: （なし） → 80"}},
      {"unknown names and odd counts are listed with their line numbers",
       all_zero.c_str(),
       J("アデナ,9\r\n黒炭,abc\r\n炭,1,500\r\n"),
       "2 種類の素材の所持数が変わります",
       {"黒炭: 0 → abc", "炭: 0 → 1", "", "既知の素材名ではないので 1 行を読み飛ばしました",
        "1: アデナ,9", "",
        "個数を確かめてほしい行が 2 行あります（書いてあるとおりに書き込みます）",
        "2: 個数が整数ではありません: 黒炭,abc", "3: 個数のあとにも欄があります: 炭,1,500"}},
      {"nothing changes but a line is skipped: the list starts with its heading",
       all_zero.c_str(),
       J("アデナ,9\r\n"),
       "所持数が変わる素材はありません",
       {"既知の素材名ではないので 1 行を読み飛ばしました", "1: アデナ,9"}},
      {"a UTF-8 Qurno file",
       all_zero.c_str(),
       "鉄鉱石,12\n",
       "1 種類の素材の所持数が変わります",
       {"鉄鉱石: 0 → 12"}},
      {"a UTF-16 Qurno file",
       all_zero.c_str(),
       test::U16("鉄鉱石,12\r\n"),
       "1 種類の素材の所持数が変わります",
       {"鉄鉱石: 0 → 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    FillZanmoFolder();
    WriteBytes(folder_ / "OwnMaterial.ini", J(c.ini));
    WriteBytes(folder_ / "qurno.txt", c.qurno);
    const std::optional<std::string> before = ReadBytes(folder_ / "OwnMaterial.ini");
    std::vector<Preview> shown;
    CommandHooks hooks;
    // The hook stands in for the preview box. Comparing the whole vector below also proves that it
    // was called exactly once.
    hooks.preview = [&shown](const Preview& preview) { shown.push_back(preview); };
    EXPECT_EQ(Logic().Preview(1, folder_ / "qurno.txt", hooks), Outcome::kFinished);
    Preview expected{J(c.summary), {}};
    for (const char* line : c.lines) expected.lines.push_back(J(line));
    EXPECT_EQ(shown, std::vector<Preview>{expected});
    EXPECT_EQ(ReadBytes(folder_ / "OwnMaterial.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "OwnMaterial.org"));
  }

  // Ended as 変換 ends: its notices, and its error box for a file that
  // cannot be read.
  const FormLogic logic = Logic();
  CommandHooks hooks;
  int boxes = 0;
  hooks.preview = [&boxes](const Preview&) { ++boxes; };
  notices_.clear();
  // An empty path and a missing selection end with a notice each, a file that is not there with an
  // error, all before the preview hook is reached.
  Press([&] { logic.Preview(1, {}, hooks); });
  Press([&] { logic.Preview(-1, folder_ / "qurno.txt", hooks); });
  Press([&] { logic.Preview(1, folder_ / "no such file.txt", hooks); });
  EXPECT_EQ(notices_, (std::vector<Text>{J("Qurnoファイルを選択してください"),
                                         J("キャラクタを選択してください")}));
  EXPECT_EQ(errors_,
            std::vector<Text>{J("ファイルが見つかりません.\n") + folder_ / "no such file.txt"});
  EXPECT_EQ(boxes, 0);
}

// A name typed into the field is looked up from the current folder, and
// where it names nothing there and is relative, in Zanmo's folder (the one
// in the title); the error box names the path it tried.
TEST_F(FormLogicTest, ATypedRelativeNameNotFoundHereIsZanmosFolders) {
  FillZanmoFolder();
  WriteBytes(folder_ / "in-zanmo.txt", J("幹,250\r\n"));
  test::TempFolder elsewhere;
  WriteBytes(elsewhere / "here.txt", J("幹,7\r\n"));
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back below before elsewhere goes
  // out of scope. The checks between use EXPECT, which carries on after a failure, so the restore
  // is still reached.
  std::filesystem::current_path(elsewhere.path());
  struct Case {
    const char* rule;
    data::Path typed;
    data::Path used;
  };
  // The name found here comes back as typed, still relative. none.txt is joined to Zanmo's folder
  // though it is not there either, which is how the error comes to name that path.
  const Case cases[] = {
      {"a name found from the current folder is that file", "here.txt", "here.txt"},
      {"one found only in Zanmo's folder is that one", "in-zanmo.txt", folder_ / "in-zanmo.txt"},
      {"one found nowhere is looked for in Zanmo's folder", "none.txt", folder_ / "none.txt"},
      {"an absolute name stays as it is", elsewhere / "gone.txt", elsewhere / "gone.txt"},
      {"an empty name stays empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(QurnoFileFor(c.typed, folder_.path()), c.used);
  }
  const FormLogic logic = Logic();
  Press([&] { logic.Convert(1, "in-zanmo.txt"); });
  Press([&] { logic.Convert(1, "none.txt"); });
  std::filesystem::current_path(before);
  EXPECT_EQ(notices_, std::vector<Text>{J("変換終了")});
  EXPECT_EQ(errors_, std::vector<Text>{J("ファイルが見つかりません.\n") + folder_ / "none.txt"});
}

}  // namespace
}  // namespace qz::front
