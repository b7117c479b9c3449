/*
 * Runs a drawing function in its own thread and serves its pixels through a lazy libvips image.
 * The worker stores either a finished picture or a failure text under a mutex, then sets a flag.
 * Region callbacks block on that flag before they copy rows or report the failure. The shared
 * state belongs to the image, and destroying it joins the worker.
 */
#include "raster/aside.h"

#include "raster/handover.h"
#include "raster/library_errors.h"
#include "util/logging.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vellora::raster {

using vips::VImage;

namespace {

struct Aside {
  // The promised shape, set before the worker starts and not changed afterwards, so it is read
  // without the lock.
  int width = 0;
  int height = 0;
  int bands = 0;

  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  VImage result;
  std::string failure;
  std::thread worker;
  Handover handover;

  Aside() = default;
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  // The worker uses this object through a raw pointer, so it must end before the members go;
  // dropping an unread image therefore blocks until the drawing is over.
  ~Aside() {
    handover.closing();
    if (worker.joinable()) worker.join();
  }

  std::string check(const VImage& image) const {
    // copy_area sizes its copies from the promised shape at one byte a band, so a 399 x 200
    // picture promised as 400 x 200 must be refused here.
    if (image.width() != width || image.height() != height || image.bands() != bands ||
        image.format() != VIPS_FORMAT_UCHAR) {
      return "a picture drawn aside came out " + size_of(image) + " with " + std::to_string(image.bands()) +
             " bands instead of " + size_text(width, height) + " with " + std::to_string(bands);
    }
    return {};
  }

  void run(std::function<VImage()> draw) {
    VImage made;
    std::string why;
    try {
      // copy_memory() computes the lazy pixels in this thread, so their failures reach the catches
      // below, and leaves them in memory for VIPS_IMAGE_ADDR.
      made = draw().copy_memory();
      why = check(made);
    } catch (const vips::VError& e) {
      why = library_message(e);
    } catch (const std::exception& e) {
      why = e.what();
    }
    // Whatever the drawing held goes before anyone waiting goes on.
    draw = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (why.empty()) {
        result = made;
      } else {
        failure = why;
      }
      done = true;
    }
    finished.notify_all();
    vips_thread_shutdown();
  }

  // The drawn picture, once it is there; throws its failure.
  const VImage& wait() {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers a drawing that finished before this call as well as spurious wakeups.
    finished.wait(hold, [&] { return done; });
    if (!failure.empty()) throw Error(failure);
    return result;
  }
};

int copy_area(VipsRegion* out, void*, void* state, void*, gboolean*) {
  auto& aside = *static_cast<Aside*>(state);
  if (!aside.handover.enter()) {
    vips_error("made_aside", "%s", "an area was asked for before the picture's state was made");
    return -1;
  }
  // Called from C: nothing may escape but a status.
  int status = 0;
  try {
    VipsImage* drawn = aside.wait().get_image();
    const VipsRect& area = out->valid;
    // Bytes in one row of the area: 60 pixels of 3 bands make 180.
    const std::size_t span = std::size_t(area.width) * std::size_t(aside.bands);
    for (int y = area.top; y < area.top + area.height; ++y) {
      std::memcpy(VIPS_REGION_ADDR(out, area.left, y), VIPS_IMAGE_ADDR(drawn, area.left, y), span);
    }
  } catch (const std::exception& e) {
    vips_error("made_aside", "%s", e.what());
    status = -1;
  }
  aside.handover.leave();
  return status;
}

void free_aside(void* state) { delete static_cast<Aside*>(state); }

}  // namespace

VImage made_aside(int width, int height, int bands, VipsInterpretation interpretation, std::function<VImage()> draw) {
  auto state = std::make_unique<Aside>();
  state->width = width;
  state->height = height;
  state->bands = bands;
  VipsImage* out = vips_image_new();
  vips_image_init_fields(out, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, interpretation, 1.0, 1.0);
  VImage image(out);
  if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_ANY, nullptr) != 0) throw vips::VError();
  // What the drawing logs belongs with the work that asked for it.
  state->worker =
      std::thread([aside = state.get(), draw = std::move(draw), route = logging::Route::of_this_thread()]() mutable {
        const logging::RouteScope same_route(route);
        aside->run(std::move(draw));
      });
  state->handover.made();
  Aside* shared = state.release();
  // From here the image owns the state, so a failure in the next call still frees it.
  g_object_set_data_full(G_OBJECT(out), "vellora-aside", shared, free_aside);
  if (vips_image_generate(out, nullptr, copy_area, nullptr, shared, nullptr) != 0) throw vips::VError();
  return image;
}

}  // namespace vellora::raster
