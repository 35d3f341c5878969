#include "front/command_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/cp932_literal.h"
#include "support/window_scenarios.h"

namespace qz::front {
namespace {

using std::chrono::steady_clock;
using test::J;

// Waits, bounded, until done() is true or stop is asked for. True when
// done() became true.
bool AwaitOrStop(const std::stop_token& stop, const std::function<bool()>& done) {
  const steady_clock::time_point until = steady_clock::now() + std::chrono::seconds(60);
  while (!done() && !stop.stop_requested() && steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A window for the flow, without a toolkit: its loop runs on the test's
// thread, and what it shows is written down as "wait: TEXT", "wait box
// closed" (by the flow), "notice: TEXT", "notice with 元に戻す: TEXT" and
// "error: TEXT", texts in code page 932. The user's acts are the test's.
class Screen final : public CommandScreen {
 public:
  // Each notice with 元に戻す takes the next answer (true: 元に戻す); OK
  // when there is none left.
  std::deque<bool> undo_answers;
  // What the user does once the wait box whose text is given is up; each
  // act is done once, on the window's thread.
  std::vector<std::pair<Text, std::function<void()>>> acts_on_wait_box;
  // What the user does while a notice is up, on the window's thread.
  std::function<void()> act_on_notice;
  // Each 確認 box takes the next answer (true: 変換); 閉じる when there is
  // none left.
  std::deque<bool> preview_answers;
  // What the user (or another program) does while a 確認 box is up.
  std::function<void()> act_on_preview;

  std::vector<Text> seen;
  CommandFlow flow{*this};

  // The user closes the wait box (キャンセル, Esc, the title bar's close
  // button: the window tells all alike).
  void UserClosesWaitBox() {
    wait_box_.reset();
    flow.WaitBoxClosed();
  }

  void RunEvents(const std::function<bool()>& tick) override {
    while (tick()) {
      if (wait_box_) {
        for (auto& [text, act] : acts_on_wait_box) {
          if (act && text == *wait_box_) std::exchange(act, nullptr)();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void OpenWaitBox(const Text& text) override {
    EXPECT_FALSE(wait_box_) << "a second wait box";
    wait_box_ = text;
    seen.push_back("wait: " + text);
  }

  void CloseWaitBox() override {
    EXPECT_TRUE(wait_box_) << "closing a wait box that is not up";
    wait_box_.reset();
    seen.emplace_back("wait box closed");
  }

  bool ShowNotice(const Text& text, bool offer_undo) override {
    EXPECT_FALSE(wait_box_) << "a notice over the wait box";
    seen.push_back((offer_undo ? J("notice with 元に戻す: ") : Text("notice: ")) + text);
    if (act_on_notice) act_on_notice();
    if (!offer_undo || undo_answers.empty()) return false;
    const bool answer = undo_answers.front();
    undo_answers.pop_front();
    return answer;
  }

  void ShowError(const Text& text) override {
    EXPECT_FALSE(wait_box_) << "an error over the wait box";
    seen.push_back("error: " + text);
  }

  // Written "preview: SUMMARY", each line of the list after " | ".
  bool ShowPreview(const Preview& preview) override {
    EXPECT_FALSE(wait_box_) << "a preview over the wait box";
    Text shown = "preview: " + preview.summary;
    for (const Text& line : preview.lines) shown += " | " + line;
    seen.push_back(shown);
    if (act_on_preview) act_on_preview();
    if (preview_answers.empty()) return false;
    const bool answer = preview_answers.front();
    preview_answers.pop_front();
    return answer;
  }

 private:
  std::optional<Text> wait_box_;
};

data::Written SomeWrite() {
  data::Written written;
  written.ini.bytes = "[a]\r\nb=1";
  written.backup.bytes = "[a]\r\n";
  return written;
}

// What FormLogic's commands do, as far as the flow sees them.
struct Step {
  enum Kind { kWrite, kNotice, kFail } kind;
  const char* text = "";
};

// The boxes of 初期化 or 変換 and of the undo the user may choose: the first
// notice of a command that wrote offers 元に戻す, and only that one; an undo
// that found a file held open offers itself again.
TEST(CommandFlow, TheUndoOffer) {
  struct Case {
    const char* rule;
    std::vector<Step> steps;
    std::deque<bool> undo_answers;
    std::vector<const char*> seen;
    int undone;    // how many times the undo ran
    int held = 0;  // how many of its runs find a file held open
  };
  const Case cases[] = {
      {"a command that writes and then shows two notices offers 元に戻す with the first only",
       {{Step::kWrite}, {Step::kNotice, "初期化終了"}, {Step::kNotice, "あと"}},
       {false},
       {"notice with 元に戻す: 初期化終了", "notice: あと"},
       0},
      {"元に戻す runs the undo with what the command wrote",
       {{Step::kWrite}, {Step::kNotice, "変換終了"}},
       {true},
       {"notice with 元に戻す: 変換終了", "notice: 元に戻しました"},
       1},
      {"OK keeps what the command wrote",
       {{Step::kWrite}, {Step::kNotice, "変換終了"}},
       {false},
       {"notice with 元に戻す: 変換終了"},
       0},
      {"a command that wrote nothing offers nothing",
       {{Step::kNotice, "Qurnoファイルを選択してください"}},
       {},
       {"notice: Qurnoファイルを選択してください"},
       0},
      {"an error after the write offers nothing",
       {{Step::kWrite}, {Step::kFail, "ファイルが見つかりません"}},
       {},
       {"error: ファイルが見つかりません."},
       0},
      {"an undo that found a file held open offers itself again, and runs again",
       {{Step::kWrite}, {Step::kNotice, "変換終了"}},
       {true, true, true},
       {"notice with 元に戻す: 変換終了", "notice with 元に戻す: 開いています",
        "notice with 元に戻す: 開いています", "notice: 元に戻しました"},
       3,
       2},
      {"OK on that offer leaves it there",
       {{Step::kWrite}, {Step::kNotice, "変換終了"}},
       {true, false},
       {"notice with 元に戻す: 変換終了", "notice with 元に戻す: 開いています"},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Screen screen;
    screen.undo_answers = c.undo_answers;
    int undone = 0;
    int held = c.held;
    screen.flow.Run(
        [&](const CommandHooks& hooks) {
          for (const Step& step : c.steps) {
            switch (step.kind) {
              case Step::kWrite:
                hooks.written(SomeWrite());
                break;
              case Step::kNotice:
                screen.flow.ShowNotice(J(step.text));
                break;
              case Step::kFail:
                throw Error(J(step.text));
            }
          }
        },
        [&](const data::Written& written, const CommandHooks& hooks) {
          EXPECT_EQ(written, SomeWrite());
          ++undone;
          if (held-- > 0) {
            hooks.written(written);
            screen.flow.ShowNotice(J("開いています"));
          } else {
            screen.flow.ShowNotice(J("元に戻しました"));
          }
        });
    std::vector<Text> seen;
    for (const char* shown : c.seen) seen.push_back(J(shown));
    EXPECT_EQ(screen.seen, seen);
    EXPECT_EQ(undone, c.undone);
  }
}

// The wait box while the command waits for another command or works for
// long: it shows, changes and goes as the command's state asks, makes way
// for the command's boxes, and closing it asks the command to stop.
TEST(CommandFlow, TheWaitBox) {
  const Text waiting = J("ほかの操作が終わるのを待っています…");
  const Text working = J("処理しています…");
  enum class Then { kUserCloses, kOtherEnds, kOtherEndsAndFails, kWorksThenWaits };
  struct Case {
    const char* rule;
    bool waits_at_once;  // otherwise the command works until the working box is up
    Then then;
    std::vector<const char*> seen;
    bool stopped;
  };
  const Case cases[] = {
      {"closing the wait box asks the command to stop, and no box follows",
       true,
       Then::kUserCloses,
       {"wait: ほかの操作が終わるのを待っています…"},
       true},
      {"once the other command ends, the wait box goes before the closing notice",
       true,
       Then::kOtherEnds,
       {"wait: ほかの操作が終わるのを待っています…", "wait box closed",
        "notice with 元に戻す: 初期化終了"},
       false},
      {"the wait box makes way for the error box",
       true,
       Then::kOtherEndsAndFails,
       {"wait: ほかの操作が終わるのを待っています…", "wait box closed",
        "error: ファイルが見つかりません."},
       false},
      {"a command that works for long says so, and closing that box stops it too",
       false,
       Then::kUserCloses,
       {"wait: 処理しています…"},
       true},
      {"working, then waiting for another command: the box changes",
       false,
       Then::kWorksThenWaits,
       {"wait: 処理しています…", "wait box closed", "wait: ほかの操作が終わるのを待っています…"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Screen screen;
    std::atomic<bool> other_ended = false;
    std::atomic<bool> working_seen = false;
    bool stopped = false;
    const auto close = [&screen] { screen.UserClosesWaitBox(); };
    switch (c.then) {
      case Then::kUserCloses:
        screen.acts_on_wait_box = {{waiting, close}, {working, close}};
        break;
      case Then::kOtherEnds:
      case Then::kOtherEndsAndFails:
        screen.acts_on_wait_box = {{waiting, [&] { other_ended = true; }}};
        break;
      case Then::kWorksThenWaits:
        screen.acts_on_wait_box = {{working, [&] { working_seen = true; }}, {waiting, close}};
        break;
    }
    screen.flow.Run(
        [&](const CommandHooks& hooks) {
          if (!c.waits_at_once) {
            if (!AwaitOrStop(hooks.stop, [&] { return working_seen.load(); })) {
              stopped = hooks.stop.stop_requested();
              return;
            }
          }
          hooks.waiting();
          if (!AwaitOrStop(hooks.stop, [&] { return other_ended.load(); })) {
            stopped = hooks.stop.stop_requested();
            return;
          }
          if (c.then == Then::kOtherEndsAndFails) throw Error(J("ファイルが見つかりません"));
          hooks.written(SomeWrite());
          screen.flow.ShowNotice(J("初期化終了"));
        },
        [](const data::Written&, const CommandHooks&) {});
    std::vector<Text> seen;
    for (const char* shown : c.seen) seen.push_back(J(shown));
    EXPECT_EQ(screen.seen, seen);
    EXPECT_EQ(stopped, c.stopped);
  }
}

// A close of the wait box that the window reports late, once a notice has
// taken its place, does not stop the command.
TEST(CommandFlow, AWaitBoxClosedWhenNoneIsUpStopsNothing) {
  Screen screen;
  screen.act_on_notice = [&screen] { screen.flow.WaitBoxClosed(); };
  bool stop_asked = true;
  screen.flow.Run(
      [&](const CommandHooks& hooks) {
        screen.flow.ShowNotice(J("初期化終了"));
        stop_asked = hooks.stop.stop_requested();
      },
      [](const data::Written&, const CommandHooks&) {});
  EXPECT_FALSE(stop_asked);
  EXPECT_EQ(screen.seen, std::vector<Text>{J("notice: 初期化終了")});
}

// 確認 on the real window logic: its box shows what 変換 would write, and
// 変換 there runs the 変換 button on the file as it is then, which leaves
// the same files as the 変換 button alone; 閉じる writes nothing.
TEST(CommandFlow, ConvertFromThePreviewIsTheConvertButton) {
  struct Case {
    const char* rule;
    std::deque<bool> answers;
    bool file_changes_meanwhile;  // the Qurno file, while the box is up
    std::vector<const char*> seen;
  };
  // Slot 2 holds 9 under keys 0, 1 and 58, and nothing under the others.
  const char* const kShown =
      "preview: 3 種類の素材の所持数が変わります\r\nほかに 56 種類の素材が空から 0 になります"
      " | 幹: 9 → 250 | 糸: 9 → 0 | ジェムストーン：Sグレード: 9 → 0";
  const Case cases[] = {
      {"閉じる writes nothing", {false}, false, {kShown}},
      {"変換 converts as the button does",
       {true},
       false,
       {kShown, "notice with 元に戻す: 変換終了"}},
      {"変換 reads the file as it is then",
       {true},
       true,
       {kShown,
        "notice with 元に戻す: 変換終了\r\n\r\n既知の素材名ではないので 1 行を読み飛ばしました\r\n"
        "2: アデナ,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The same conversion by the 変換 button alone, for the bytes it leaves.
    test::TempFolder alone;
    test::FillForConversion(alone,
                            c.file_changes_meanwhile ? "幹,250\r\nアデナ,1\r\n" : "幹,250\r\n");
    {
      Screen screen;
      const FormLogic logic(alone.path(),
                            [&screen](const Text& text) { screen.flow.ShowNotice(text); });
      screen.flow.RunButton(EntryOf(Control("Button2")), logic, {1, alone / "qurno.txt"});
    }

    test::TempFolder folder;
    const std::optional<std::string> before = test::FillForConversion(folder, "幹,250\r\n");
    Screen screen;
    screen.preview_answers = c.answers;
    const FormLogic logic(folder.path(),
                          [&screen](const Text& text) { screen.flow.ShowNotice(text); });
    if (c.file_changes_meanwhile) {
      screen.act_on_preview = [&folder] {
        test::WriteBytes(folder / "qurno.txt", J("幹,250\r\nアデナ,1\r\n"));
      };
    }
    const auto& preview = EntryOf(Control("Button5"));
    screen.flow.RunButton(preview, logic, {1, folder / "qurno.txt"});
    std::vector<Text> seen;
    for (const char* shown : c.seen) seen.push_back(J(shown));
    // On a busy machine a command may work long enough for the working box.
    std::erase_if(screen.seen, [](const Text& shown) {
      return shown == J("wait: 処理しています…") || shown == "wait box closed";
    });
    EXPECT_EQ(screen.seen, seen);
    if (c.answers.front()) {
      EXPECT_EQ(test::ReadBytes(folder / "OwnMaterial.ini"),
                test::ReadBytes(alone / "OwnMaterial.ini"));
      EXPECT_EQ(test::ReadBytes(folder / "OwnMaterial.org"),
                test::ReadBytes(alone / "OwnMaterial.org"));
    } else {
      EXPECT_EQ(test::ReadBytes(folder / "OwnMaterial.ini"), before);
      EXPECT_FALSE(std::filesystem::exists(folder / "OwnMaterial.org"));
    }
  }
}

}  // namespace
}  // namespace qz::front
