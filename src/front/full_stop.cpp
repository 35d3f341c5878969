/*
 * Adds "." after a two-byte character or a byte above 0x2E: "abc" becomes "abc.", "abc!" stays.
 */
#include "front/full_stop.h"

#include "text/cp932.h"

namespace qz::front {

Text WithFullStop(const Text& message) {
  const std::string_view last = cp932::LastChar(message);
  if (last.empty()) return message;
  if (last.size() == 2 || static_cast<unsigned char>(last[0]) > 0x2E) return message + ".";
  return message;
}

}  // namespace qz::front
