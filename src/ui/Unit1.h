// The main window Form1: a slot selector, a Qurno file field and four
// buttons, or, outside Zanmo's folder, a notice and the exit button.
#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "data/holdings.h"
#include "front/form_logic.h"
#include "ui/command_run.h"
#include "ui/history_box.h"
#include "ui/window_folder.h"
#include "ui/window_path.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qz::ui {
class SelectorBox;

// The widget each kind of control is.
template <front::ControlKind kind>
using WidgetOf = std::conditional_t<
    kind == front::ControlKind::kLabel || kind == front::ControlKind::kNotice, QLabel,
    std::conditional_t<
        kind == front::ControlKind::kSelector, SelectorBox,
        std::conditional_t<kind == front::ControlKind::kFileField, QLineEdit, QPushButton>>>;

// One pointer for each row of front::kControls, in its order, to the
// widget of its kind.
template <std::size_t... row>
std::tuple<WidgetOf<front::kControls[row].kind>*...> WidgetsOf(std::index_sequence<row...>);
using Widgets = decltype(WidgetsOf(std::make_index_sequence<front::kControls.size()>()));

}  // namespace qz::ui

class TForm1 : public QWidget {
  Q_OBJECT

  // The controls of kControls, in its order: as widgets, and each as the
  // widget of its kind, which the members below are.
  std::array<QWidget*, qz::front::kControls.size()> controls_{};
  qz::ui::Widgets widgets_{};

 public:
  // tool_folder is the folder holding Zanmo's files, ending with its
  // separator; without one every command works out the program's own folder
  // afresh. The window decides its state (Outside or Ready) here, once.
  explicit TForm1(std::optional<qz::data::Path> tool_folder = std::nullopt,
                  QWidget* parent = nullptr);

  // The controls, each the member of the row of kControls that has its
  // name, which is also its objectName.
  QLabel*& Label1 = std::get<qz::front::Control("Label1").index()>(widgets_);
  QLabel*& Label2 = std::get<qz::front::Control("Label2").index()>(widgets_);
  QLabel*& Label3 = std::get<qz::front::Control("Label3").index()>(widgets_);
  qz::ui::SelectorBox*& ComboBox1 = std::get<qz::front::Control("ComboBox1").index()>(widgets_);
  QLineEdit*& Edit1 = std::get<qz::front::Control("Edit1").index()>(widgets_);
  QPushButton*& Button1 = std::get<qz::front::Control("Button1").index()>(widgets_);
  QPushButton*& Button2 = std::get<qz::front::Control("Button2").index()>(widgets_);
  QPushButton*& Button3 = std::get<qz::front::Control("Button3").index()>(widgets_);
  QPushButton*& Button4 = std::get<qz::front::Control("Button4").index()>(widgets_);
  // フォルダを選択(&F)…, beside Button3 while Outside (ui/window_folder.h).
  QPushButton* FolderButton;
  // The open-file dialog, made by the first 参照 and kept, so that it
  // remembers the chosen file and filter; null until then.
  QFileDialog* OpenDialog1 = nullptr;

  // Centres the window and fills it for its state, as FormLogic::Create
  // (front/form_logic.h) says.
  void FormCreate();
  // 参照: the chosen file's full path into Edit1; a cancel changes nothing.
  void Button1Click();
  // 変換: the convert command for the selected position and Edit1's path,
  // run on a thread of its own (front::CommandFlow).
  void Button2Click();
  // 終了: closes the window, which ends the program.
  void Button3Click();
  // 初期化: the initialise command for the selected position, run on a
  // thread of its own (front::CommandFlow).
  void Button4Click();
  // 履歴: the history box, and 復元 of the state chosen there
  // (front::RunHistory), as a command of the window.
  void HistoryClick();
  // フォルダを選択: the folder dialog again. A folder chosen there is worked
  // on from now on and named in the title; once its names are read (Ready),
  // it is remembered. A cancel changes nothing.
  void FolderButtonClick();

  // True while the window is Ready: FormCreate, or a folder chosen since,
  // found SaveData.ini and read its names.
  bool Ready() const { return state_ == qz::front::FormState::kReady; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A file dropped onto any part of the window (front/file_drop.h).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Shows the view of logic_'s folder (FormLogic::Create). Where reading the
  // folder fails, the error box says why and the window is Outside.
  void ShowView();
  // The control named in the table.
  QWidget* ControlWidget(qz::front::Control control) const;
  // Carries out the window's key rules (front/form_keys.h) for key, pressed
  // with the focus on focused. Returns true when the key is done with.
  bool TakeKey(const QKeyEvent& key, QObject* focused);
  // Makes label the one that names named: its buddy (Alt with an underlined
  // letter of the caption would give named the focus), and the name screen
  // readers read for named and its text part.
  static void NameByLabel(QLabel& label, QWidget& named);
  // Makes the control of entry, as its kind says.
  QWidget* MakeControl(const qz::front::ControlEntry& entry);
  // What a button of kControls does when pressed (its action).
  void Press(const qz::front::ControlEntry& entry);
  // Runs a command button's command for the selected position and Edit1's
  // path, on a thread of its own, with 元に戻す on its closing notice.
  void RunButtonCommand(const qz::front::ControlEntry& entry);
  // Connects button's click to handler, run through the error handler.
  void OnClick(QPushButton* button, void (TForm1::*handler)());
  // Lets a file be dropped onto the window anywhere, the text fields
  // included, which would otherwise take the file's address as text.
  void AcceptFileDrops();
  // Handles a drag or drop event that carries files (URLs), wherever it
  // arrived: accepts it when it carries the one file the window takes,
  // refuses it otherwise, and puts the file into Edit1 on the drop. Returns
  // false for other events, which go on as usual.
  bool TakeFileDrop(QEvent* event);

  qz::ui::CommandBoxes commands_{this};
  qz::ui::HistoryBoxes history_{this};
  qz::front::FormLogic logic_;
  qz::front::FormState state_ = qz::front::FormState::kOutside;  // as FormCreate decided
  qz::ui::FieldName edit1_name_;  // the name Edit1 stands for, as its bytes came
};

namespace qz::ui {

// The main window on folder, as the program starts it: named in its title,
// and the folder remembered (RememberWindowFolder) once the window has read
// its names, that is when it is Ready; not yet shown.
std::unique_ptr<TForm1> OpenMainWindow(const WindowFolder& folder,
                                       const data::Path& program_folder);

}  // namespace qz::ui
