#include "util/logging.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora::logging {
namespace {

// What a sink received: each record's message and the time it carried.
class TimedSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  struct Entry {
    std::string message;
    spdlog::log_clock::time_point time;
  };

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : m_entries) out.push_back(e.message);
    return out;
  }
  std::vector<Entry> entries() {
    std::lock_guard lock(mutex_);
    return m_entries;
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    m_entries.push_back({std::string(msg.payload.begin(), msg.payload.end()), msg.time});
  }
  void flush_() override {}

private:
  std::vector<Entry> m_entries;
};

class Routes : public ::testing::Test {
protected:
  void SetUp() override { set_sinks({m_sink, m_warnings}); }
  void TearDown() override { set_sinks({}); }

  std::shared_ptr<TimedSink> m_sink = std::make_shared<TimedSink>();
  // A sink that takes warnings and above only, as info.log and error.log do.
  std::shared_ptr<TimedSink> m_warnings = [] {
    auto sink = std::make_shared<TimedSink>();
    sink->set_level(spdlog::level::warn);
    return sink;
  }();
};

// Two photos' records, logged interleaved from two threads, come out photo
// by photo in the order the holds are released, each with the time it was
// logged at and to the sinks whose level takes it.
TEST_F(Routes, HeldRecordsComeOutHoldByHoldInReleaseOrder) {
  RecordHold first;
  RecordHold second;
  std::mutex turn_lock;
  std::condition_variable turn_changed;
  int turn = 0;
  const auto wait_for = [&](int wanted) {
    std::unique_lock lock(turn_lock);
    turn_changed.wait(lock, [&] { return turn == wanted; });
  };
  const auto pass_to = [&](int next) {
    {
      std::lock_guard lock(turn_lock);
      turn = next;
    }
    turn_changed.notify_all();
  };
  std::thread later([&] {
    RouteScope route(Route::into(second));
    get("root")->info("second: 1");
    pass_to(1);
    wait_for(2);
    get("utils")->warn("second: 2");
    pass_to(3);
  });
  std::thread earlier([&] {
    RouteScope route(Route::into(first));
    wait_for(1);
    get("root")->debug("first: 1");
    pass_to(2);
    wait_for(3);
    get("root")->error("first: 2");
  });
  later.join();
  earlier.join();
  EXPECT_TRUE(m_sink->messages().empty());
  EXPECT_EQ(first.size(), 2u);

  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto released_at = spdlog::log_clock::now();
  first.release();
  get("root")->info("between");
  second.release();
  EXPECT_EQ(m_sink->messages(),
            (std::vector<std::string>{"first: 1", "first: 2", "between", "second: 1", "second: 2"}));
  EXPECT_EQ(m_warnings->messages(), (std::vector<std::string>{"first: 2", "second: 2"}));
  // The time is the logging's, not the release's.
  EXPECT_LT(m_sink->entries().front().time, released_at);
  EXPECT_EQ(first.size(), 0u);
  first.release();
  EXPECT_EQ(m_sink->messages().size(), 5u);
}

TEST_F(Routes, AThreadGivenTheRouteOfItsStarterLogsWithItAndADroppedHoldWritesNothing) {
  {
    RecordHold hold;
    RouteScope route(Route::into(hold));
    std::thread helper([route = Route::of_this_thread()] {
      RouteScope inherited(route);
      get("root")->info("from the helper");
    });
    helper.join();
    get("root")->info("from the starter");
    EXPECT_EQ(hold.size(), 2u);
  }
  // The scope gave the thread its earlier route back: the sinks.
  get("root")->info("after");
  EXPECT_EQ(m_sink->messages(), std::vector<std::string>{"after"});
}

TEST_F(Routes, StraysAreDroppedAndCountedOnlyWhileAStrayRecordsLives) {
  const auto from_a_thread_without_route = [](const std::string& message) {
    std::thread([&] { get("root")->warn(message); }).join();
  };
  {
    StrayRecords strays;
    RouteScope to_sinks(Route::sinks());
    from_a_thread_without_route("stray 1");
    get("root")->info("routed to the sinks");
    from_a_thread_without_route("stray 2");
    EXPECT_EQ(strays.count(), 2u);
    vellora::testing::expect_error([] { StrayRecords another; }, "stray records are already being dropped");
  }
  from_a_thread_without_route("after");
  EXPECT_EQ(m_sink->messages(), (std::vector<std::string>{"routed to the sinks", "after"}));
  StrayRecords again;
  EXPECT_EQ(again.count(), 0u);
}

}  // namespace
}  // namespace vellora::logging
