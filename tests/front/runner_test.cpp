/*
 * Feeds small lambdas to ResultOf and RunHandler and compares what comes out. The first test fixes
 * the whole RunResult for a returned outcome and for a thrown exception. The second collects the
 * texts a window handler passes to its show callback.
 */
#include "front/runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "support/cp932_literal.h"

namespace qz::front {
namespace {

using test::J;
using Kind = RunResult::Kind;

TEST(Runner, TurnsHowACommandEndedIntoItsResult) {
  struct Case {
    const char* rule;
    std::function<Outcome()> command;
    RunResult result;
  };
  // A result lists kind, message, file name and cause in that order; parts left out keep their
  // defaults. "out of room" gains a full stop, while a text ending in a bracket, such as "(32)",
  // stays as it is.
  const Case cases[] = {
      {"finished", [] { return Outcome::kFinished; }, {Kind::kFinished, ""}},
      {"stopped on a notice", [] { return Outcome::kStopped; }, {Kind::kStopped, ""}},
      {"stopped at the user's request, quietly",
       []() -> Outcome { throw Stopped(); },
       {Kind::kStopped, ""}},
      {"an error, with the full-stop rule",
       []() -> Outcome { throw Error(J("ファイルが見つかりません")); },
       {Kind::kFailed, J("ファイルが見つかりません.")}},
      {"an error that needs no full stop",
       []() -> Outcome { throw Error(J("I/O エラー (32)")); },
       {Kind::kFailed, J("I/O エラー (32)")}},
      {"any standard exception",
       []() -> Outcome { throw std::runtime_error("out of room"); },
       {Kind::kFailed, "out of room."}},
      {"an error about a file keeps its name apart",
       []() -> Outcome { throw Error(J("ファイルが見つかりません"), "q.txt"); },
       {Kind::kFailed, J("ファイルが見つかりません."), "q.txt"}},
      {"an error that says why keeps its own line and gives the cause its full stop apart",
       []() -> Outcome {
         throw Error::Because(J("x/OwnMaterial.org に書き込めません"), J("ディスクがいっぱいです"));
       },
       {Kind::kFailed, J("x/OwnMaterial.org に書き込めません."), "", J("ディスクがいっぱいです.")}},
      {"a line end in the message is no cause",
       []() -> Outcome { throw Error::Because(J("a\nb に書き込めません"), J("I/O エラー (5)")); },
       {Kind::kFailed, J("a\nb に書き込めません."), "", J("I/O エラー (5)")}},
      {"an exhausted memory",
       []() -> Outcome { throw std::bad_alloc(); },
       {Kind::kFailed, J("メモリが足りません.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // ResultOf is given the command itself, because it has to make the call in order to catch what
    // the call throws.
    EXPECT_EQ(ResultOf(c.command), c.result);
  }
}

TEST(Runner, AWindowsHandlerShowsOnlyItsError) {
  // The list grows over all the calls below, so the final comparison also checks their order: five
  // calls leave three texts, since a normal end and Stopped show nothing.
  std::vector<Text> shown;
  const auto show = [&shown](const Text& text) { shown.push_back(text); };
  RunHandler([] {}, show);
  EXPECT_TRUE(shown.empty());
  RunHandler([] { throw Error(J("I/O エラー (32)")); }, show);
  RunHandler([] { throw std::bad_alloc(); }, show);
  RunHandler([] { throw Stopped(); }, show);
  // Message and cause reach the callback as one text, joined by a line feed, each with its own
  // full stop.
  RunHandler(
      [] { throw Error::Because(J("x に書き込めません"), J("通常のファイルではありません")); },
      show);
  EXPECT_EQ(shown, (std::vector<Text>{J("I/O エラー (32)"), J("メモリが足りません."),
                                      J("x に書き込めません.\n通常のファイルではありません.")}));
}

}  // namespace
}  // namespace qz::front
