// Prints the rows of front::kControls for the accessibility test, one line
// each, in the table's order: its kind, whether the Outside and the Ready
// state show it (0 or 1), its caption and the caption of the label that
// names it (empty where none) and its description, in UTF-8, separated by
// tabs.
#include <cstdio>
#include <string>

#include "front/form_logic.h"
#include "text/encoding.h"

namespace {

const char* KindName(qz::front::ControlKind kind) {
  switch (kind) {
    case qz::front::ControlKind::kLabel:
      return "label";
    case qz::front::ControlKind::kNotice:
      return "notice";
    case qz::front::ControlKind::kSelector:
      return "selector";
    case qz::front::ControlKind::kFileField:
      return "file field";
    case qz::front::ControlKind::kButton:
      return "button";
  }
  return "?";
}

}  // namespace

int main() {
  using qz::front::ControlEntry;
  for (const ControlEntry& entry : qz::front::kControls) {
    std::string named_by;
    for (const ControlEntry& label : qz::front::kControls) {
      if (label.kind == qz::front::ControlKind::kLabel && label.buddy == entry.name) {
        named_by = qz::encoding::Cp932ToUtf8(label.caption);
      }
    }
    std::printf("%s\t%d\t%d\t%s\t%s\t%s\n", KindName(entry.kind), entry.shown.outside ? 1 : 0,
                entry.shown.ready ? 1 : 0, qz::encoding::Cp932ToUtf8(entry.caption).c_str(),
                named_by.c_str(), qz::encoding::Cp932ToUtf8(entry.description).c_str());
  }
  return 0;
}
