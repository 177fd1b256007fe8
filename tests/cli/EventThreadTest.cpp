// The tool's user-interface thread carries a name, so a debugger or `top -H` tells it apart.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "cli/EventThread.h"
#include "tests/support/ThreadNames.h"

namespace {

TEST(EventThread, RunsPostedWorkOnAThreadNamedForTheTool) {
  plu::cli::EventThread ui;
  std::string name;
  ui.RunSynchronized([&] { name = plu::test::ThisThreadName(); });
  EXPECT_EQ(name, "plu-cli-events");
}

// Both synchronised forms wait for the call on the event thread when asked from outside; from
// inside the event thread (a notice handler, the dispatch hand-over) they run at once instead
// of waiting for themselves.
TEST(EventThread, RunsBothSynchronisedFormsFromOutsideAndInside) {
  plu::cli::EventThread ui;
  std::thread::id eventThread;
  ui.RunSynchronized([&] { eventThread = std::this_thread::get_id(); });
  EXPECT_NE(eventThread, std::this_thread::get_id());
  EXPECT_FALSE(ui.IsUiThread());
  plu::UiCallCanceller outside;
  std::thread::id ranOn;
  EXPECT_TRUE(ui.RunSynchronized([&] { ranOn = std::this_thread::get_id(); }, outside));
  EXPECT_EQ(ranOn, eventThread);
  int nested = 0;
  bool insideIsUi = false;
  auto inside = std::async(std::launch::async, [&] {
    ui.RunSynchronized([&] {
      insideIsUi = ui.IsUiThread();
      ui.RunSynchronized([&] { ++nested; });
      plu::UiCallCanceller canceller;
      if (ui.RunSynchronized([&] { ++nested; }, canceller)) ++nested;
    });
  });
  ASSERT_EQ(inside.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(insideIsUi);
  EXPECT_EQ(nested, 3);
}

// A tool that has nothing to do for the station ends at once, and its event thread with it. The
// thread is stopped while it waits for work and also while posted work is in flight; each of
// the many quick ends must come back (the wait-and-stop hand-over once hung the tool at its end
// on Windows, now and then).
TEST(EventThread, EndsEveryTimeWhetherIdleOrBusy) {
  auto done = std::make_shared<std::promise<int>>();
  std::thread([done] {
    int ran = 0;
    for (int i = 0; i < 3000; ++i) {
      plu::cli::EventThread ui;
      if (i % 3 == 1) ui.RunSynchronized([&ran] { ++ran; }); // then idle in its wait
      if (i % 3 == 2) ui.Post([&ran] { ++ran; });
    }
    done->set_value(ran);
  }).detach(); // a hang must fail the test, not hold it
  auto ended = done->get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready)
      << "an event thread did not end when its owner was destroyed";
  const int ran = ended.get(); // the synchronised calls all ran; of the posted ones, any number
  EXPECT_GE(ran, 1000);
  EXPECT_LE(ran, 2000);
}

} // namespace
