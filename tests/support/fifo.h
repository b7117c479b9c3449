// For tests of code that must never wait on a FIFO: the code run on a thread
// of its own, and the FIFO released should it wait all the same, so that
// such a fault fails its test instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace vellora::testing {

// Runs `action` on a thread of its own and returns whether it came back
// without ever waiting to read the FIFO `fifo`. Left alone for two seconds,
// it is then freed again and again until it comes back: the FIFO is opened
// for writing for a moment, which ends an open of it that waits for a
// writer. Such an open succeeds only while a reader holds the FIFO, so code
// that never waits on it passes however slowly it runs.
inline bool returns_without_waiting_on(const std::filesystem::path& fifo, const std::function<void()>& action) {
  std::future<void> done = std::async(std::launch::async, action);
  bool waited = false;
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Each opening of the FIFO that waits is let through in turn: a library
    // may try the file more than once.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        waited = true;
        ::close(writer);
      }
    }
  }
  done.get();
  return !waited;
}

}  // namespace vellora::testing
