/*
 * Turns the way a command ends, by return value or by exception, into a RunResult. RunHandler
 * wraps a handler as such a command and shows only failures, so a stop by the user ends silently.
 */
#include "front/runner.h"

#include <exception>
#include <new>

#include "common/texts.h"
#include "front/full_stop.h"

namespace qz::front {

RunResult ResultOf(const std::function<Outcome()>& command) {
  try {
    return {
        command() == Outcome::kFinished ? RunResult::Kind::kFinished : RunResult::Kind::kStopped,
        {},
        {}};
  } catch (const Stopped&) {
    return {RunResult::Kind::kStopped, {}, {}};
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, its base class, which would otherwise take it
    // and show what() instead of this text.
    return {RunResult::Kind::kFailed, WithFullStop(Text(texts::kErrorOutOfMemory)), {}};
  } catch (const Error& error) {
    return {RunResult::Kind::kFailed, WithFullStop(error.message()), error.file(),
            WithFullStop(error.cause())};
  } catch (const std::exception& error) {
    return {RunResult::Kind::kFailed, WithFullStop(error.what()), {}};
  }
}

void RunHandler(const std::function<void()>& handler,
                const std::function<void(const Text&)>& show_error) {
  const RunResult result = ResultOf([&handler] {
    handler();
    return Outcome::kFinished;
  });
  if (result.kind == RunResult::Kind::kFailed) show_error(result.Shown());
}

}  // namespace qz::front
