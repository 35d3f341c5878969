/*
 * Names cross between the system's bytes and Qt's text here. Text holding U+FFFD may have lost
 * bytes, so PathOfShown does not simply encode it: it compares shown forms, first with the offered
 * paths, then with the entries EntriesOf lists. FieldName keeps the bytes beside the text,
 * SettingOfName stores them where text would not do, and PathOfUrl decodes percent-escapes
 * straight to bytes.
 */
#include "ui/window_path.h"

#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace qz::ui {
namespace {

QString Shown(const data::Path& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

}  // namespace

QString ShownPath(const data::Path& path) { return Shown(path); }

std::optional<data::Path> PathOfShown(const QString& shown,
                                      const std::vector<data::Path>& offered) {
  std::optional<data::Path> offered_one;
  for (const data::Path& path : offered) {
    // An offered folder comes back from a dialog without its separator.
    const data::Path bare =
        path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    if (Shown(path) != shown && Shown(bare) != shown) continue;
    // The same bytes offered twice are no conflict; a second, different match is.
    if (offered_one && *offered_one != path) return std::nullopt;  // two offered alike
    offered_one = path;
  }
  if (offered_one) return offered_one;
  // Bytes that are UTF-8 come back as they went: the name as it stands.
  const data::Path as_text = QFile::encodeName(shown).toStdString();
  if (!shown.contains(QChar::ReplacementCharacter)) return as_text;
  // An absolute path is rebuilt from "/", a relative one from nothing, and its first part is
  // looked up in ".".
  data::Path path = shown.startsWith(QLatin1Char('/')) ? "/" : "";
  for (const QString& part : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!path.empty() && path.back() != '/') path += '/';
    const data::Path part_as_text = QFile::encodeName(part).toStdString();
    if (!part.contains(QChar::ReplacementCharacter)) {
      path += part_as_text;
      continue;
    }
    std::optional<data::Path> named;
    // The listing has no limit, because stopping early could miss a second entry shown alike. An
    // unreadable folder lists nothing, so the part keeps its text's bytes.
    for (const data::Path& entry : EntriesOf(path.empty() ? "." : path, SIZE_MAX)) {
      if (Shown(entry) != part) continue;
      if (named) return std::nullopt;  // two entries shown alike
      named = entry;
    }
    path += named.value_or(part_as_text);
  }
  return path;
}

data::Path NameOfText(const QString& text) { return QFile::encodeName(text).toStdString(); }

QVariant SettingOfName(const data::Path& name) {
  const QByteArray bytes = QByteArray::fromStdString(name);
  const QString text = QFile::decodeName(bytes);
  // "zan\xFF" decodes to U+FFFD, which encodes as EF BF BD: the bytes differ, so they are stored
  // themselves.
  if (QFile::encodeName(text) == bytes) return text;
  return bytes;
}

data::Path NameOfSetting(const QVariant& setting) {
  if (setting.typeId() == QMetaType::QByteArray) return setting.toByteArray().toStdString();
  return NameOfText(setting.toString());
}

std::optional<data::Path> PathOfUrl(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  // The path as the URL carries it, its bytes percent-encoded: decoded here
  // to the bytes, not to text.
  const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
  return QByteArray::fromPercentEncoding(encoded).toStdString();
}

void FieldName::Put(QLineEdit& field, const data::Path& name) {
  shown_ = Shown(name);
  name_ = name;
  field.setText(shown_);
}

data::Path FieldName::Of(const QLineEdit& field) const {
  // The comparison is by text, so an edit undone to the shown text gives the kept bytes again.
  if (!name_.empty() && field.text() == shown_) return name_;
  return NameOfText(field.text());
}

std::vector<data::Path> EntriesOf(const data::Path& folder, std::size_t limit) {
  std::vector<data::Path> entries;
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  // A failure stops the loop without throwing, and the names read before it are still returned.
  for (; !error && listing != std::filesystem::directory_iterator() && entries.size() < limit;
       listing.increment(error)) {
    entries.push_back(listing->path().filename().native());
  }
  return entries;
}

}  // namespace qz::ui
