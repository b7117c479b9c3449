// The hand-over of state between the thread that makes an image with region
// callbacks of our own and the libvips threads that call them.
//
// libvips gives areas to its threads, and frees an image's state after the
// last of them, through GLib locks that the thread sanitizer cannot see, so
// without this every field the callbacks read looks unsynchronised to it.
// Marking the four moments with atomic operations makes the order visible,
// for two atomic operations per area.
#pragma once

#include <atomic>

namespace vellora::raster {

class Handover {
public:
  // Once the state is complete, before libvips may call back.
  void made() { m_made.store(true, std::memory_order_release); }
  // At the start of each callback: whether made() came first.
  bool enter() const { return m_made.load(std::memory_order_acquire); }
  // At the end of each callback, however it ends.
  void leave() { m_left.fetch_add(1, std::memory_order_release); }
  // Before the state is destroyed.
  void closing() const { m_left.load(std::memory_order_acquire); }

private:
  std::atomic<bool> m_made{false};
  std::atomic<unsigned> m_left{0};
};

}  // namespace vellora::raster
