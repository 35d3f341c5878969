// The one way a fuzz target reports a broken property: a message on stderr,
// then abort(), which libFuzzer and the replay both treat as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QZ_FUZZ_CHECK(condition)                                                         \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
