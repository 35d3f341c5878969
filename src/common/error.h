// What ends a command, and what a command tells its user on the way.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qz {

// A text: code page 932 bytes (see encoding.h for the way out).
using Text = std::string;

// An error that ends a command. what() is the message in code page 932 bytes;
// the front-end shows it (with the full-stop rule) and stays usable.
class Error : public std::runtime_error {
 public:
  explicit Error(const Text& message, Text file = {})
      : std::runtime_error(message), message_(message), file_(std::move(file)) {}

  // An error whose message is followed by why, on a line of its own: what()
  // is message, a line end and cause. The front-ends show the two lines
  // apart, each with the full-stop rule, so that message stays the text it
  // is however the cause reads.
  static Error Because(const Text& message, const Text& cause) {
    Error error(message + "\n" + cause);
    error.message_ = message;
    error.cause_ = cause;
    return error;
  }

  // The message without its cause (what() when there is none).
  const Text& message() const { return message_; }
  // Why, the line under the message; empty when the error gives none.
  const Text& cause() const { return cause_; }

  // The file the error is about, as the user named it, when the message
  // does not say: the command line puts it in front of the message, the
  // windows show the message alone. Empty when there is none.
  const Text& file() const { return file_; }

 private:
  Text message_;
  Text cause_;
  Text file_;
};

// Raised by a command that its caller asked to stop (CommandContext::stop)
// before it wrote anything. It is no failure: front::ResultOf ends the command
// quietly.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

// How a command ended when no error ended it: at its closing notice
// (初期化終了, 変換終了, ...), or earlier, on a notice that stopped it (no
// slot, no file, a data file missing).
enum class Outcome { kFinished, kStopped };

// Shows a text to the user and returns once the user has acknowledged it.
// Commands report their expected outcomes through it.
using ShowNotice = std::function<void(const Text&)>;

// The pattern with its first "%s" or "%d" replaced by argument.
Text FillIn(std::string_view pattern, std::string_view argument);

}  // namespace qz
