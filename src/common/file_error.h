// The messages for the file errors the platform reports.
#pragma once

#include "common/error.h"
#include "platform/platform.h"

namespace qz {

// The message for a failure to open, read or write a file: a text of its
// own for each kind, "I/O エラー (n)" with the system's number for the rest.
Text FileErrorMessage(const platform::FileError& error);

}  // namespace qz
