/*
 * Answers for POSIX builds, whose tests never run under Wine.
 */
#include "support/under_wine.h"

namespace qz::test {

bool UnderWine() { return false; }

}  // namespace qz::test
