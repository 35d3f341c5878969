// File and folder names in the Qt window. A name is the system's bytes
// (data::Path) from where it comes in to the system call that opens it; Qt
// holds names as QString, which cannot keep bytes that are not UTF-8 (they
// come back as U+FFFD, and "zan\xFF" would open "zan\xEF\xBF\xBD"). So every
// name turns into text here, for display only, and every name that comes
// back from Qt as text (a dialog's answer, a dropped URL) turns into the
// bytes it stands for here.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "data/profile.h"

class QLineEdit;
class QUrl;

namespace qz::ui {

// path as the window shows it: each byte sequence that is not UTF-8 as
// U+FFFD. Never to be turned back into a name.
QString ShownPath(const data::Path& path);

// The name that shown, a name as Qt gives it (a file dialog's answer),
// stands for. First among offered, the names the window itself showed (the
// folder it offered, the sidebar's places): the one whose ShownPath is
// shown, with or without its closing separator. Otherwise the name is looked up part by part in its
// folders: a part that names an entry as it is shown, where exactly one entry is shown so, is that
// entry's bytes; a part that names none is the text's own bytes (a name typed for a file not there
// yet). Nothing when several offered names, or several entries for a part, are shown alike (zan\xFF
// and zan\xEF\xBF\xBD both read "zan�"): which one was meant cannot be told.
std::optional<data::Path> PathOfShown(const QString& shown,
                                      const std::vector<data::Path>& offered = {});

// The name a text spells, typed by the user: its UTF-8 bytes.
data::Path NameOfText(const QString& text);

// A name as a setting keeps it (QSettings): as text where the name is UTF-8,
// which reads back as the same bytes; otherwise as its bytes.
QVariant SettingOfName(const data::Path& name);

// The name a setting keeps, as SettingOfName or by hand as text.
data::Path NameOfSetting(const QVariant& setting);

// The local file a URL names (a drop), its bytes as the URL carries them
// percent-encoded; nothing for a URL that names no local file.
std::optional<data::Path> PathOfUrl(const QUrl& url);

// The name a text field stands for (the Qurno file field): a name put there
// from a dialog or a drop keeps its bytes while the field's text is as Put
// showed it; once the user edits the text, the name is the text's own
// bytes.
class FieldName {
 public:
  // Shows name in field (ShownPath) and keeps its bytes.
  void Put(QLineEdit& field, const data::Path& name);
  // The name field's text stands for now.
  data::Path Of(const QLineEdit& field) const;

 private:
  QString shown_;
  data::Path name_;
};

// The names of the entries of folder, as the system gives them: "." and
// ".." left out, at most limit read. Empty when folder cannot be read.
std::vector<data::Path> EntriesOf(const data::Path& folder, std::size_t limit);

}  // namespace qz::ui
