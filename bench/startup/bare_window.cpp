// The floor of the window's start-up: a plain Qt window holding the same
// controls with the same texts, in the same font and places, written the
// way the toolkit's own examples write one, without any of the tool.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Qurno to Zanmo"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  window.setFont(font);
  window.resize(392, 116);

  auto* label1 = new QLabel(QStringLiteral("キャラクタ名"), &window);
  label1->setGeometry(8, 11, 68, 13);
  auto* label2 = new QLabel(QStringLiteral("Qurnoファイル"), &window);
  label2->setGeometry(8, 43, 68, 13);
  auto* selector = new QComboBox(&window);
  selector->setEditable(true);
  selector->addItems({QStringLiteral("アリス"), QStringLiteral("ボブ"), QStringLiteral("Carol"),
                      QString(), QStringLiteral("ソフィア"), QStringLiteral("未設定"),
                      QStringLiteral("未設定")});
  selector->setGeometry(76, 8, 145, 21);
  auto* file = new QLineEdit(&window);
  file->setGeometry(76, 35, 253, 21);
  const struct {
    const char16_t* text;
    QRect place;
  } buttons[] = {
      {u"参照", {335, 33, 49, 25}},
      {u"変換", {8, 83, 75, 25}},
      {u"終了", {309, 83, 75, 25}},
      {u"初期化", {96, 83, 75, 25}},
  };
  for (const auto& button : buttons) {
    (new QPushButton(QString::fromUtf16(button.text), &window))->setGeometry(button.place);
  }
  selector->setFocus();
  window.show();
  return QApplication::exec();
}
