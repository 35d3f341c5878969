// What the tests of both windows drive them through, as plain data: Zanmo's
// folder as they fill it, and the tables of keys, typing and focus. Each
// window's test plays them with its own toolkit. Texts are UTF-8; a message
// box is written "notice: TEXT" or "error: TEXT".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "data/holdings.h"
#include "data/profile.h"
#include "front/form_logic.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::test {

// Zanmo's folder as the window tests use it: names in slots 1, 3 and 4,
// ASCII names that differ only in case among them, slot 6 named by an empty
// value and the rest unset; slot 2 holds counts. The selector's entries:
// アリス, 未設定, carol, Carol, 未設定, "", 未設定.
inline void FillZanmoFolder(const TempFolder& folder) {
  WriteBytes(folder / "SaveData.ini",
             J("[キャラクタ名]\r\n1=アリス\r\n3=carol\r\n4=Carol\r\n6=\r\n"));
  WriteBytes(folder / "OwnMaterial.ini", J("[キャラ別所持数2]\r\n0=9\r\n1=9\r\n58=9\r\n"));
}

// How the tests that convert into slot 2 begin: FillZanmoFolder's folder
// with the Qurno file "qurno.txt" holding qurno (UTF-8 here) and no
// OwnMaterial.org. Each window's test then shows the window with that file
// in its file field and slot 2 selected. Returns OwnMaterial.ini as it is
// before the command.
inline std::optional<std::string> FillForConversion(const TempFolder& folder,
                                                    const char* qurno = "幹,250\r\n") {
  FillZanmoFolder(folder);
  WriteBytes(folder / "qurno.txt", J(qurno));
  std::filesystem::remove(folder / "OwnMaterial.org");
  return ReadBytes(folder / "OwnMaterial.ini");
}

// How the tests of the history box begin: FillZanmoFolder's folder, then
// slot 1 and slot 3 initialised, so that state 1 (OwnMaterial.org) is the
// file after the first and state 2 the file before it. Returns
// OwnMaterial.ini as it is now (index 0), then states 1 and 2.
inline std::vector<std::string> FillHistory(const TempFolder& folder) {
  FillZanmoFolder(folder);
  std::filesystem::remove(folder / "OwnMaterial.org");
  std::filesystem::remove_all(folder / std::string(texts::kHistoryFolder));
  std::vector<std::string> states{ReadBytes(folder / "OwnMaterial.ini").value_or("")};
  const data::CommandContext context{folder.path(), [](const Text&) {}};
  for (const int position : {0, 2}) {
    data::InitializeHoldings(context, position);
    states.insert(states.begin(), ReadBytes(folder / "OwnMaterial.ini").value_or(""));
  }
  return states;
}

// The count under key in slot's section of folder's OwnMaterial.ini; "-"
// when there is none.
inline Text CountIn(const TempFolder& folder, int slot, int key) {
  const platform::Folder open(folder.path());
  return data::ReadProfileStrings(open, "OwnMaterial.ini",
                                  J("キャラ別所持数") + std::to_string(slot), {std::to_string(key)},
                                  "-")
      .front();
}

// Moves FillZanmoFolder's folder aside, to the returned path (ending with a
// separator, for the test to remove), and puts another Zanmo folder in its
// place, whose slot 1 is named 別人 and whose OwnMaterial.ini holds only
// slot 2's key 0: what the window finds at its next command, having read
// its names from the first.
inline std::string ReplaceWithAnotherZanmoFolder(const TempFolder& folder) {
  const std::string bare = folder.path().substr(0, folder.path().size() - 1);
  const std::string aside = bare + ".old";
  std::filesystem::rename(bare, aside);
  std::filesystem::create_directory(bare);
  WriteBytes(folder / "SaveData.ini", J("[キャラクタ名]\r\n1=別人\r\n"));
  WriteBytes(folder / "OwnMaterial.ini", J("[キャラ別所持数2]\r\n0=7\r\n"));
  return aside + folder.path().back();
}

// The modifier held with a key.
enum class Held { kNothing, kShift, kControl };

// Esc pressed with the focus on control (the selector's list closed).
struct EscapeCase {
  const char* rule;
  front::Control control;
  Held held;
  bool closes;
};
inline constexpr EscapeCase kEscapeCases[] = {
    {"Esc in the selector ends the window", front::Control("ComboBox1"), Held::kNothing, true},
    {"Esc in the file field ends the window", front::Control("Edit1"), Held::kNothing, true},
    {"Esc on the browse button ends the window", front::Control("Button1"), Held::kNothing, true},
    {"Esc on the initialise button ends the window", front::Control("Button4"), Held::kNothing,
     true},
    {"Shift+Esc does nothing", front::Control("Edit1"), Held::kShift, false},
    {"Ctrl+Esc does nothing", front::Control("Button2"), Held::kControl, false},
};

// Enter pressed with the focus on control, in FillZanmoFolder's folder with
// an empty file field: the box it shows (none when null) and whether the
// window ends.
struct EnterCase {
  const char* rule;
  front::Control control;
  const char* box;
  bool closes;
};
inline constexpr EnterCase kEnterCases[] = {
    {"Enter on the initialise button initialises", front::Control("Button4"), "notice: 初期化終了",
     false},
    {"Enter on the convert button converts", front::Control("Button2"),
     "notice: Qurnoファイルを選択してください", false},
    {"Enter on the exit button ends the window", front::Control("Button3"), nullptr, true},
    {"Enter in the file field presses nothing", front::Control("Edit1"), nullptr, false},
    {"Enter in the selector presses nothing", front::Control("ComboBox1"), nullptr, false},
};

// How the selector's text part stands before the keys are typed, on アリス
// with the first entry selected.
enum class Start {
  kAsShown,         // as the window shows it at start-up
  kEmpty,           // the text cleared
  kAllHighlighted,  // the whole text highlighted
  kCaretAtStart,    // nothing highlighted, the caret before the text
};

// Keys typed into the selector in FillZanmoFolder's folder: what its text
// part then shows, what of it is highlighted, and the selected position.
struct TypingCase {
  const char* rule;
  Start start;
  const char* keys;  // '\b' is Backspace
  bool composed;     // sent as one finished input method composition where the toolkit has one
  const char* text;
  const char* highlighted;
  int selected;
};
inline constexpr TypingCase kTypingCases[] = {
    {"typing at start-up replaces the shown name", Start::kAsShown, "c", false, "carol", "arol", 2},
    {"the first character of 未設定 selects the first of several", Start::kAllHighlighted, "未",
     false, "未設定", "設定", 1},
    {"a composed double-byte character is typed as one character", Start::kEmpty, "未", true,
     "未設定", "設定", 1},
    {"letter case is ignored and the first of two spellings wins", Start::kEmpty, "C", false,
     "Carol", "arol", 2},
    {"with part highlighted the text before it is looked up", Start::kEmpty, "CAR", false, "CARol",
     "ol", 2},
    {"a character no entry starts with goes in and the selection stays", Start::kEmpty, "Cx", false,
     "Cx", "", 2},
    {"Backspace at the start deletes nothing but clears the selection", Start::kCaretAtStart, "\b",
     false, "アリス", "", -1},
    {"Backspace deletes the highlighted part and clears the selection", Start::kEmpty, "C\b", false,
     "C", "", -1},
    {"Backspace on an empty text changes nothing", Start::kEmpty, "\b", false, "", "", 0},
};

// How the selector gets the keyboard focus, and whether its whole text is
// then highlighted: from the keyboard it is; a mouse click places the caret.
enum class FocusBy { kStartUp, kTab, kShiftTab, kMouseClick };
struct FocusCase {
  const char* rule;
  FocusBy by;
  bool all_highlighted;
};
inline constexpr FocusCase kFocusCases[] = {
    {"at start-up the shown name is highlighted", FocusBy::kStartUp, true},
    {"Tab from the last button highlights the whole text", FocusBy::kTab, true},
    {"Shift+Tab from the file field highlights the whole text", FocusBy::kShiftTab, true},
    {"a mouse click places the caret and highlights nothing", FocusBy::kMouseClick, false},
};

// A Qurno file converted into slot 2 of FillZanmoFolder's folder, and the
// notice the window then shows (lines joined by LF here): 変換終了 alone,
// or, when the file had lines that name no known material, 変換終了 with
// the lines below it, the first ten listed and the rest counted; then,
// likewise, the lines whose counts are odd, written all the same. Blank
// lines are neither listed nor counted.
struct SkippedCase {
  const char* rule;
  const char* qurno;
  const char* box;
};
#define QZ_X16 "xxxxxxxxxxxxxxxx"
#define QZ_X64 QZ_X16 QZ_X16 QZ_X16 QZ_X16
inline constexpr SkippedCase kSkippedCases[] = {
    {"a file that skips nothing shows 変換終了 alone", "幹,250\r\n\r\n  \r\n糸,80\r\n",
     "notice: 変換終了"},
    {"skipped lines are listed with their numbers, as they are, control bytes visibly",
     "幹,250\r\nアデナ,9\r\n\r\n<b>糸</b>,80\r\nタブ\t,1",
     "notice: 変換終了\n\n既知の素材名ではないので 3 行を読み飛ばしました\n2: アデナ,9\n"
     "4: <b>糸</b>,80\n5: タブ^I,1"},
    {"beyond ten lines the rest are counted",
     "a,1\r\nb,1\r\nc,1\r\nd,1\r\n幹,250\r\ne,1\r\nf,1\r\ng,1\r\nh,1\r\ni,1\r\nj,1\r\nk,1\r\nl,"
     "1\r\n",
     "notice: 変換終了\n\n既知の素材名ではないので 12 行を読み飛ばしました\n1: a,1\n2: b,1\n3: c,1\n"
     "4: d,1\n6: e,1\n7: f,1\n8: g,1\n9: h,1\n10: i,1\n11: j,1\nほかに 2 行を読み飛ばしました"},
    {"a long line without a break is cut and broken so that its dots show",
     "幹,250\r\n" QZ_X64 QZ_X64 QZ_X64 QZ_X64 QZ_X64 ",1\r\n",
     "notice: 変換終了\n\n既知の素材名ではないので 1 行を読み飛ばしました\n2: " QZ_X64 "\n" QZ_X64
     "\n" QZ_X64 "\nxxxxxxxx..."},
    {"counts that are not whole numbers are listed with their reasons below the skipped lines",
     "幹,250\r\n黒炭,abc\r\nアデナ,9\r\n炭,1,500\r\n鋼鉄,\"1,500\"\r\n",
     "notice: 変換終了\n\n既知の素材名ではないので 1 行を読み飛ばしました\n3: アデナ,9\n\n"
     "個数を確かめてほしい行が 3 行あります（書いてあるとおりに書き込みます）\n"
     "2: 個数が整数ではありません: 黒炭,abc\n4: 個数のあとにも欄があります: 炭,1,500\n"
     "5: 個数が整数ではありません: 鋼鉄,\"1,500\""},
};
#undef QZ_X64
#undef QZ_X16

// 確認 pressed (Enter on it) with FillForConversion's folder and the Qurno
// file qurno, and the key pressed in its box: Enter (閉じる, the default),
// Esc, Alt+V (変換), or Tab until 変換 has the focus and then Enter. The
// box's text and list (lines joined by LF here), the notice 変換 then shows
// (none when null), and whether OwnMaterial.ini then holds what 変換
// alone would have written; otherwise it is as before, with no backup.
enum class PreviewKey { kEnter, kEscape, kAltConvert, kTabToConvert };
struct PreviewCase {
  const char* rule;
  const char* qurno;
  PreviewKey key;
  const char* text;
  const char* list;
  const char* notice;
  bool converts;
};
// Slot 2 holds 9 under keys 0, 1 and 58, and nothing under the others.
#define QZ_PREVIEW_TEXT \
  "3 種類の素材の所持数が変わります\nほかに 56 種類の素材が空から 0 になります"
#define QZ_PREVIEW_LIST "幹: 9 → 250\n糸: 9 → 0\nジェムストーン：Sグレード: 9 → 0"
inline constexpr PreviewCase kPreviewCases[] = {
    {"Enter presses 閉じる, the default, and nothing is written", "幹,250\r\n", PreviewKey::kEnter,
     QZ_PREVIEW_TEXT, QZ_PREVIEW_LIST, nullptr, false},
    {"Esc closes the box and nothing is written", "幹,250\r\n", PreviewKey::kEscape,
     QZ_PREVIEW_TEXT, QZ_PREVIEW_LIST, nullptr, false},
    {"Alt+V converts as 変換 does, and the box lists the odd count first", "幹,250\r\n黒炭,abc\r\n",
     PreviewKey::kAltConvert,
     "4 種類の素材の所持数が変わります\nほかに 55 種類の素材が空から 0 になります",
     "幹: 9 → 250\n糸: 9 → 0\n黒炭: （なし） → abc\nジェムストーン：Sグレード: 9 → 0\n\n"
     "個数を確かめてほしい行が 1 行あります（書いてあるとおりに書き込みます）\n"
     "2: 個数が整数ではありません: 黒炭,abc",
     "notice: 変換終了\n\n個数を確かめてほしい行が 1 行あります（書いてあるとおりに書き込みます）\n"
     "2: 個数が整数ではありません: 黒炭,abc",
     true},
    {"Tab reaches 変換, and Enter on it converts", "幹,250\r\n", PreviewKey::kTabToConvert,
     QZ_PREVIEW_TEXT, QZ_PREVIEW_LIST, "notice: 変換終了", true},
    {"with nothing to change it says so, and lists nothing",
     "幹,9\r\n糸,9\r\nジェムストーン：Sグレード,9\r\n", PreviewKey::kEnter,
     "所持数が変わる素材はありません\nほかに 56 種類の素材が空から 0 になります", "", nullptr,
     false},
    {"a list longer than the box scrolls, and the box stays inside the screen",
     "a,1\r\nb,1\r\nc,1\r\nd,1\r\ne,1\r\nf,1\r\ng,1\r\nh,1\r\ni,1\r\nj,1\r\nk,1\r\nl,1\r\n",
     PreviewKey::kEscape, QZ_PREVIEW_TEXT,
     "幹: 9 → 0\n糸: 9 → 0\nジェムストーン：Sグレード: 9 → 0\n\n"
     "既知の素材名ではないので 12 行を読み飛ばしました\n1: a,1\n2: b,1\n3: c,1\n4: d,1\n5: e,1\n"
     "6: f,1\n7: g,1\n8: h,1\n9: i,1\n10: j,1\nほかに 2 行を読み飛ばしました",
     nullptr, false},
};
#undef QZ_PREVIEW_TEXT
#undef QZ_PREVIEW_LIST

// What is dropped onto the window, in FillZanmoFolder's folder (or, for
// kOutside, a folder without SaveData.ini) that holds the Qurno file
// "qurno.txt" and the folder "logs".
enum class Dropped {
  kOneFile,         // qurno.txt
  kTwoFiles,        // qurno.txt and OwnMaterial.ini
  kFolder,          // logs
  kOneFileOutside,  // qurno.txt, onto the window in the Outside state
};
// Whether the window takes the drop: the file's path then stands in the
// file field, and nothing is converted before 変換.
struct DropCase {
  const char* rule;
  Dropped dropped;
  bool taken;
};
inline constexpr DropCase kDropCases[] = {
    {"one file goes into the file field", Dropped::kOneFile, true},
    {"several files change nothing", Dropped::kTwoFiles, false},
    {"a folder changes nothing", Dropped::kFolder, false},
    {"the Outside state takes no drop", Dropped::kOneFileOutside, false},
};

// 初期化 or 変換 (of "qurno.txt", the file field filled) into slot 2 of
// FillZanmoFolder's folder, and on its closing notice, which offers
// 元に戻す beside OK, the key pressed: Alt+U (元に戻す) or Enter (OK). With
// kZanmoWrites, Zanmo writes OwnMaterial.ini while that notice is up. The
// boxes shown, and whether OwnMaterial.ini is then as before the command.
enum class Meanwhile { kNothing, kZanmoWrites };
enum class Answer { kUndo, kOk };
struct UndoCase {
  const char* rule;
  front::Control button;
  Meanwhile meanwhile;
  Answer answer;
  const char* boxes[2];
  bool as_before;
};
inline constexpr UndoCase kUndoCases[] = {
    {"元に戻す after 初期化 puts the file back",
     front::Control("Button4"),
     Meanwhile::kNothing,
     Answer::kUndo,
     {"notice: 初期化終了", "notice: 元に戻しました"},
     true},
    {"元に戻す after 変換 puts the file back",
     front::Control("Button2"),
     Meanwhile::kNothing,
     Answer::kUndo,
     {"notice: 変換終了", "notice: 元に戻しました"},
     true},
    {"元に戻す after Zanmo wrote says so and changes nothing",
     front::Control("Button4"),
     Meanwhile::kZanmoWrites,
     Answer::kUndo,
     {"notice: 初期化終了",
      "notice: OwnMaterial.iniはその後ほかのプログラムで変更されたので、元に戻しませんでした"},
     false},
    {"OK keeps what the command wrote",
     front::Control("Button2"),
     Meanwhile::kNothing,
     Answer::kOk,
     {"notice: 変換終了", nullptr},
     false},
};

// 初期化 in FillZanmoFolder's folder with a folder where OwnMaterial.org
// goes: the error box, after the path of that folder as the window shows it.
// The system's line keeps its full stop, and the cause follows on a line of
// its own with its own.
inline constexpr const char* kBackupInTheWayBox =
    " に書き込めません.\n通常のファイルではありません.";

// Zanmo writes OwnMaterial.ini of folder, as in kZanmoWrites.
inline void ZanmoWrites(const TempFolder& folder) {
  // (WriteProfileString is a macro of <windows.h>.)
  data::PendingWrites writes(J("キャラ別所持数5"));
  writes.Add("0", "3");
  platform::Folder open(folder.path());
  data::WriteProfileStrings(open, "OwnMaterial.ini", writes);
}

// 初期化 or 変換 (the file field filled) pressed while another command holds
// FillZanmoFolder's folder: the wait box "ほかの操作が終わるのを待っています…"
// comes up, and then Esc or Enter (キャンセル, its default button) is pressed
// there, the box is closed from its title bar (its close button, or Alt+F4,
// where the window manager turns it into the same request), or the other
// command ends. With kEscapeAsTheOtherEnds and kCloseAsTheOtherEnds the
// key, or the request to close, is only queued for the window when the
// other command lets go, and the window takes it once the waiting command
// holds the lock. The box shown after the wait box (none when null) and
// whether the command wrote. A wait box closed any way is キャンセル: once
// the other command ends, the command must not write after all.
enum class WaitEnd {
  kEscape,
  kEnter,
  kCloseButton,
  kAltF4,
  kOtherEnds,
  kEscapeAsTheOtherEnds,
  kCloseAsTheOtherEnds
};
struct WaitCase {
  const char* rule;
  front::Control button;
  WaitEnd end;
  const char* box;
  bool written;
};
inline constexpr WaitCase kWaitCases[] = {
    {"Esc on the wait box ends 初期化 with nothing written", front::Control("Button4"),
     WaitEnd::kEscape, nullptr, false},
    {"キャンセル on the wait box ends 変換 with nothing written", front::Control("Button2"),
     WaitEnd::kEnter, nullptr, false},
    {"closing the wait box from its title bar ends 初期化 with nothing written",
     front::Control("Button4"), WaitEnd::kCloseButton, nullptr, false},
    {"Alt+F4 on the wait box ends 変換 with nothing written", front::Control("Button2"),
     WaitEnd::kAltF4, nullptr, false},
    {"once the other command ends 初期化 goes on", front::Control("Button4"), WaitEnd::kOtherEnds,
     "notice: 初期化終了", true},
    {"Esc on the wait box as the other command ends stops 初期化 all the same",
     front::Control("Button4"), WaitEnd::kEscapeAsTheOtherEnds, nullptr, false},
    {"closing the wait box as the other command ends stops 変換 all the same",
     front::Control("Button2"), WaitEnd::kCloseAsTheOtherEnds, nullptr, false},
};

// 履歴 on FillHistory's folder (two initialisations: state 1 the file after
// the first, state 2 the file before it), pressed by Enter on the button or
// by Alt+H anywhere, its box driven by keys: Enter (復元,
// the default), Down then Enter, Alt+R (復元), Esc or Alt+C (閉じる); then the
// question's answer, and on the closing notice 元に戻す (Alt+U) or OK. The
// state OwnMaterial.ini then holds: 0 for as before 履歴.
enum class BoxKeys { kEnter, kDownEnter, kAltR, kEscape, kAltC };
enum class Question { kNone, kRestore, kCancel };  // kNone: no question comes
struct HistoryCase {
  const char* rule;
  bool alt_h;
  BoxKeys keys;
  Question question;
  bool undo;
  int restored;
};
inline constexpr HistoryCase kHistoryCases[] = {
    {"Enter restores state 1 after the question", false, BoxKeys::kEnter, Question::kRestore, false,
     1},
    {"Down and Enter restore state 2", false, BoxKeys::kDownEnter, Question::kRestore, false, 2},
    {"Alt+H opens the box, Alt+R restores, and 元に戻す on its notice undoes it", true,
     BoxKeys::kAltR, Question::kRestore, true, 0},
    {"キャンセル on the question changes nothing", false, BoxKeys::kEnter, Question::kCancel, false,
     0},
    {"Esc closes the box with nothing changed", false, BoxKeys::kEscape, Question::kNone, false, 0},
    {"Alt+C closes the box with nothing changed", true, BoxKeys::kAltC, Question::kNone, false, 0},
};

// Waits, without handling the window's events, until another thread holds
// the lock of folder's files (the command that waited for it): at most
// 20 s. False when none took it.
inline bool UntilTheLockIsTaken(const TempFolder& folder) {
  platform::Folder open(folder.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // From this thread: on Windows a thread takes its own lock again, and the
    // command's thread is another.
    if (platform::FolderLock(open, "OwnMaterial.ini", "OwnMaterial.org",
                             std::chrono::milliseconds(0))
            .busy()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace qz::test
