/*
 * Puts one argument into a message pattern; a pattern without a placeholder comes back unchanged.
 */
#include "common/error.h"

namespace qz {

Text FillIn(std::string_view pattern, std::string_view argument) {
  for (std::size_t pos = pattern.find('%'); pos != std::string_view::npos;
       pos = pattern.find('%', pos + 1)) {
    // A '%' ending the pattern has no letter to test.
    if (pos + 1 < pattern.size() && (pattern[pos + 1] == 's' || pattern[pos + 1] == 'd')) {
      Text out(pattern.substr(0, pos));
      out.append(argument).append(pattern.substr(pos + 2));
      return out;
    }
  }
  return Text(pattern);
}

}  // namespace qz
