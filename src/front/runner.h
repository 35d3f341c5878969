// The one place where a command runs and its errors are caught, for every
// front-end: the command line and both windows.
#pragma once

#include <functional>

#include "common/error.h"

namespace qz::front {

// How a run ended.
struct RunResult {
  enum class Kind {
    kFinished,  // the command reached its closing notice
    kStopped,   // it ended on another notice
    kFailed,    // an error ended it
  };
  Kind kind = Kind::kFinished;
  // kFailed: the error's message after the full-stop rule; "メモリが足りません."
  // when the memory ran out.
  Text error;
  // kFailed: the file the error is about (Error::file), or empty.
  Text file = {};
  // kFailed: why, the line under error (Error::cause), after the full-stop
  // rule of its own; empty when the error gives none.
  Text cause = {};

  // error, under it the cause when there is one, and under that the file
  // the error is about when there is one (so that a file looked for in
  // another folder than the user thought is named): the text of an error
  // box.
  Text Shown() const {
    Text shown = error;
    if (!cause.empty()) shown.append("\n").append(cause);
    if (!file.empty()) shown.append("\n").append(file);
    return shown;
  }

  bool operator==(const RunResult&) const = default;
};

// Runs command. Any exception that ends it goes no further: it becomes a
// kFailed result carrying its message, except Stopped, a stop the user
// asked for, which ends it as kStopped without a message.
RunResult ResultOf(const std::function<Outcome()>& command);

// Runs one of a window's handlers, which report nothing: when an error ends
// it, its message and cause (RunResult::Shown) go to show_error, and
// RunHandler returns normally so the window goes on.
void RunHandler(const std::function<void()>& handler,
                const std::function<void(const Text&)>& show_error);

}  // namespace qz::front
