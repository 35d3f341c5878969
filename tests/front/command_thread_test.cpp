/*
 * Runs short commands on a CommandThread and checks what its owner can learn from outside: the
 * wait notice due, the undo offer, the error shown and the end of the command. The command reports
 * through the hooks it is given, while the test thread polls the thread object. Gate holds a
 * command at a known point, and both Gate and Finishes give up after 60 seconds. Locals that a
 * command refers to are declared before its thread, so that they outlive it.
 */
#include "front/command_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/cp932_literal.h"

namespace qz::front {
namespace {

using std::chrono::steady_clock;
using test::J;
using WaitNotice = CommandThread::WaitNotice;

// A gate a command stops at until the test opens it, or until it is asked
// to stop; bounded, so that a fault fails the test instead of hanging it.
class Gate {
 public:
  // True when it was opened, false when the stop came first. It looks at
  // the stop every few milliseconds rather than through a stop callback,
  // which the MinGW build's thread library may let wait forever.
  bool Pass(const std::stop_token& stop) {
    const steady_clock::time_point until = steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock lock(mutex_);
    // The loop looks at its conditions again after each slice of about 5 ms, since a stop request
    // does not notify changed_. wait_for gives the mutex back while it sleeps, which is what lets
    // Open get in.
    while (!open_ && !stop.stop_requested() && steady_clock::now() < until) {
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Read with the lock still held. An opened gate wins over a stop that came as well, and
    // running out of time gives false, just as a stop does.
    return open_;
  }
  void Open() {
    {
      const std::scoped_lock lock(mutex_);
      open_ = true;
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once. The gate
    // has no way to close, so a Pass that comes later returns true straight away.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits (bounded) until the thread has finished.
bool Finishes(const CommandThread& thread) {
  const steady_clock::time_point until = steady_clock::now() + std::chrono::seconds(60);
  while (!thread.Finished() && steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return thread.Finished();
}

data::Written SomeWrite() {
  data::Written written;
  written.ini.bytes = "[a]\r\nb=1";
  written.backup.bytes = "[a]\r\n";
  return written;
}

TEST(CommandThread, TheWaitNoticeDueFollowsTheCommand) {
  // The command tells that it waits for another command once the gate
  // opens, and then waits until it is asked to stop.
  Gate gate;
  // Opened by the command after hooks.waiting() has returned, so the checks that follow it cannot
  // run before the wait was told.
  Gate waiting_told;
  CommandThread thread(
      [&](const CommandHooks& hooks) {
        if (!gate.Pass(hooks.stop)) return;
        hooks.waiting();
        waiting_told.Open();
        Gate never;
        never.Pass(hooks.stop);
      },
      [](const Text&) {});
  const steady_clock::time_point long_ago{};
  // NoticeDue takes the time as an argument, so the test need not sleep. This one is read after
  // the thread was constructed, which puts it at least a full delay past that point; long_ago is
  // the clock's epoch.
  const steady_clock::time_point working_long =
      steady_clock::now() + CommandThread::kWorkingNoticeDelay;

  EXPECT_EQ(thread.NoticeDue(long_ago), WaitNotice::kNone) << "before the delay";
  EXPECT_EQ(thread.NoticeDue(working_long), WaitNotice::kWorking) << "after the delay";
  gate.Open();
  ASSERT_TRUE(waiting_told.Pass({}));
  EXPECT_EQ(thread.NoticeDue(long_ago), WaitNotice::kWaitingForOther)
      << "waiting for another command, at once";
  EXPECT_EQ(thread.NoticeDue(working_long), WaitNotice::kWaitingForOther)
      << "waiting comes before working";
  thread.NoticeShown();
  EXPECT_EQ(thread.NoticeDue(working_long), WaitNotice::kNone) << "once a notice was shown";
  thread.RequestStop();
  EXPECT_TRUE(Finishes(thread));
}

TEST(CommandThread, NoWaitNoticeOnceStopWasAskedForOrTheCommandFinished) {
  Gate gate;
  CommandThread stopping([&](const CommandHooks& hooks) { gate.Pass(hooks.stop); },
                         [](const Text&) {});
  const steady_clock::time_point working_long =
      steady_clock::now() + CommandThread::kWorkingNoticeDelay;
  stopping.RequestStop();
  EXPECT_EQ(stopping.NoticeDue(working_long), WaitNotice::kNone) << "stop asked for";

  // The command tells that it waits and then simply returns, so this also covers a wait that was
  // still noted at the end.
  CommandThread done([](const CommandHooks& hooks) { hooks.waiting(); }, [](const Text&) {});
  ASSERT_TRUE(Finishes(done));
  EXPECT_EQ(done.NoticeDue(working_long), WaitNotice::kNone) << "finished";
  EXPECT_TRUE(Finishes(stopping));
}

TEST(CommandThread, WhatTheCommandWroteIsOfferedOnce) {
  CommandThread nothing([](const CommandHooks&) {}, [](const Text&) {});
  ASSERT_TRUE(Finishes(nothing));
  EXPECT_EQ(nothing.TakeUndoOffer(), std::nullopt) << "a command that wrote nothing";

  CommandThread wrote([](const CommandHooks& hooks) { hooks.written(SomeWrite()); },
                      [](const Text&) {});
  ASSERT_TRUE(Finishes(wrote));
  EXPECT_EQ(wrote.TakeUndoOffer(), SomeWrite());
  EXPECT_EQ(wrote.TakeUndoOffer(), std::nullopt) << "the second time";
}

TEST(CommandThread, ErrorsGoToTheErrorBoxFromTheCommandsThreadAndAStopShowsNothing) {
  struct Case {
    const char* rule;
    std::function<void(const CommandHooks&)> command;
    std::vector<Text> shown;
  };
  const Case cases[] = {
      {"an error, after the full-stop rule",
       [](const CommandHooks&) { throw Error(J("ファイルが見つかりません")); },
       {J("ファイルが見つかりません.")}},
      {"a stop the user asked for", [](const CommandHooks&) { throw Stopped(); }, {}},
      {"a command that ends well", [](const CommandHooks&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<Text> shown;
    // Starts true so that the cases that show no error pass; only the error callback can make it
    // false.
    bool on_another_thread = true;
    const std::thread::id test_thread = std::this_thread::get_id();
    {
      // The callback fills shown on the command's thread without a lock, so shown is read only
      // after this scope has ended the thread.
      const CommandThread thread(c.command, [&](const Text& error) {
        shown.push_back(error);
        on_another_thread = std::this_thread::get_id() != test_thread;
      });
      ASSERT_TRUE(Finishes(thread));
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(on_another_thread);
  }
}

TEST(CommandThread, GoingAwayStopsTheCommandAndWaitsForIt) {
  bool stopped = false;
  {
    const CommandThread thread(
        [&](const CommandHooks& hooks) {
          Gate never;
          stopped = !never.Pass(hooks.stop);
        },
        [](const Text&) {});
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace qz::front
