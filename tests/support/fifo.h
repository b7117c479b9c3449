// For tests of code that must never wait on a FIFO: the code run with a
// deadline, and the FIFO released when it waits all the same, so that such
// a fault fails its test instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace vellora::testing {

// Runs `action` on a thread of its own and returns whether it came back
// within two seconds. When it did not, the FIFO `fifo` is opened for
// writing for a moment again and again, which ends each open of it that
// waits for a writer, until `action` has come back.
inline bool returns_in_time(const std::filesystem::path& fifo, const std::function<void()>& action) {
  std::future<void> done = std::async(std::launch::async, action);
  const bool in_time = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // Each opening of the FIFO that waits is let through in turn: a library
  // may try the file more than once.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  done.get();
  return in_time;
}

}  // namespace vellora::testing
