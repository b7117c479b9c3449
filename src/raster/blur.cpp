#include "raster/blur.h"

#include "raster/handover.h"
#include "raster/library_errors.h"
#include "util/errors.h"
#include "util/logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellora::raster {

using vips::VImage;

namespace {

constexpr int REDUCTIONS[] = {8, 4, 2, 1};
// Below this many reduced pixels per standard deviation the sampled Gaussian
// and the interpolation between its samples would start to show.
constexpr double MIN_REDUCED_SIGMA = 4.0;
// Fewer reduced pixels than this a side and the picture's own edges, rather
// than its content, would decide too much of the result.
constexpr int MIN_REDUCED_SIDE = 8;
// Where the Gaussian is cut, as a fraction of its peak: about 3.7 standard
// deviations out, so the cut-off tails weigh well under a level.
constexpr double BLUR_MIN_AMPLITUDE = 0.001;
// Rows of the reduced picture read and blurred at a time.
constexpr int STRIP_ROWS = 8;

std::string request_text(const VImage& picture, double sigma, int out_width, int out_height) {
  return fmt::format("blurring a {} picture by {:g} to {}", size_of(picture), sigma,
                     size_text(out_width, out_height));
}

void require_request(const VImage& picture, double sigma, int out_width, int out_height, const std::string& what) {
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    throw Error(what + ": the standard deviation must be a positive number");
  }
  if (out_width < 1 || out_height < 1 || out_width > VIPS_MAX_COORD || out_height > VIPS_MAX_COORD) {
    throw Error(what + ": the output must be at least 1 x 1 and no larger than an image may be");
  }
  if (picture.format() != VIPS_FORMAT_UCHAR) throw Error(what + ": the picture must have 8 bits a band");
}

// Four samples and their bicubic (Catmull-Rom) weights. Catmull-Rom
// reproduces quadratics, so on a picture as smooth as a blurred one it adds
// no smoothing of its own that the blur would have to give up. Indices are
// clamped to the picture, which is how its edges extend.
struct Taps {
  int index[4] = {0, 0, 0, 0};
  float weight[4] = {0, 0, 0, 0};
};

// Taps for every output pixel along one side: output pixel X has its centre
// at X + 0.5, which is (X + 0.5) * full / out in full-size pixels; reduced
// pixel i averages full-size pixels [f i, f (i + 1)), so its centre sits at
// f i + f / 2, and `lead` reduced pixels come before the picture's first.
std::vector<Taps> side_taps(int out, int full, int factor, int lead, int reduced) {
  std::vector<Taps> taps(static_cast<std::size_t>(out));
  const double step = double(full) / out / factor;
  for (int x = 0; x < out; ++x) {
    const double at = (x + 0.5) * step - 0.5 + lead;
    const double base = std::floor(at);
    const double t = at - base;
    Taps& tap = taps[static_cast<std::size_t>(x)];
    for (int k = 0; k < 4; ++k) tap.index[k] = std::clamp(static_cast<int>(base) - 1 + k, 0, reduced - 1);
    tap.weight[0] = float(0.5 * (-t * t * t + 2 * t * t - t));
    tap.weight[1] = float(0.5 * (3 * t * t * t - 5 * t * t + 2));
    tap.weight[2] = float(0.5 * (-3 * t * t * t + 4 * t * t + t));
    tap.weight[3] = float(0.5 * (t * t * t - t * t));
  }
  return taps;
}

// The blurred reduced picture and how each output pixel samples it. Shared
// by every thread that computes the result; freed with it. Its rows are
// blurred top to bottom, in a thread of its own when the reduced picture is
// still to be read, and each row is final once `ready` counts past it.
struct Enlargement {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<float> pixels;
  std::vector<Taps> columns;
  std::vector<Taps> rows;
  LevelMap after;

  Handover handover;
  std::atomic<int> ready{0};
  std::mutex lock;
  std::condition_variable more;
  std::string failure;
  std::atomic<bool> stop{false};
  std::thread worker;

  Enlargement() = default;
  Enlargement(const Enlargement&) = delete;
  Enlargement& operator=(const Enlargement&) = delete;
  ~Enlargement() {
    handover.closing();
    stop = true;
    if (worker.joinable()) worker.join();
  }

  void publish(int final_rows) {
    {
      std::lock_guard<std::mutex> hold(lock);
      ready.store(final_rows, std::memory_order_release);
    }
    more.notify_all();
  }

  void fail(std::string why) {
    {
      std::lock_guard<std::mutex> hold(lock);
      failure = std::move(why);
    }
    more.notify_all();
  }

  // Waits until rows [0, count) are final; throws when blurring failed.
  void wait_for(int count) {
    if (ready.load(std::memory_order_acquire) >= count) return;
    std::unique_lock<std::mutex> hold(lock);
    more.wait(hold, [&] { return ready.load(std::memory_order_acquire) >= count || !failure.empty(); });
    if (ready.load(std::memory_order_acquire) < count) throw Error(failure);
  }
};

// One output row: `count` values mixed from four rows of `weight`s and
// rounded to levels. It is most of the work, so on x86-64 it takes sixteen
// values at a time: with the half added, truncation rounds, and the
// saturating packs clamp to [0, 255] as the plain loop does.
void mix_row(const float* a, const float* b, const float* c, const float* d, const float weight[4], float bias,
             std::uint8_t* out, std::size_t count) {
  const float wa = weight[0], wb = weight[1], wc = weight[2], wd = weight[3];
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(wa), vb = _mm_set1_ps(wb), vc = _mm_set1_ps(wc), vd = _mm_set1_ps(wd);
  const __m128 half = _mm_set1_ps(bias);
  const auto mix4 = [&](std::size_t j) {
    const __m128 ab = _mm_add_ps(_mm_mul_ps(va, _mm_loadu_ps(a + j)), _mm_mul_ps(vb, _mm_loadu_ps(b + j)));
    const __m128 cd = _mm_add_ps(_mm_mul_ps(vc, _mm_loadu_ps(c + j)), _mm_mul_ps(vd, _mm_loadu_ps(d + j)));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(ab, cd), half));
  };
  for (; i + 16 <= count; i += 16) {
    const __m128i low = _mm_packs_epi32(mix4(i), mix4(i + 4));
    const __m128i high = _mm_packs_epi32(mix4(i + 8), mix4(i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i) {
    const float v = wa * a[i] + wb * b[i] + wc * c[i] + wd * d[i] + bias;
    out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
}

// An output area in two passes: the reduced rows it reaches are first
// enlarged across, over the area's columns only; then every output row
// mixes four of those. Each output row is then one long run of the same
// four weights (mix_row), and the scattered reads across are paid per
// reduced row, of which an area reaches about one for every nine of its
// rows. BANDS 0 means "as many as the picture has", for uncommon counts.
template <int BANDS>
void enlarge_area(Enlargement& e, const VipsRect& area, VipsRegion* out, std::vector<float>& across) {
  const int bands = BANDS > 0 ? BANDS : e.bands;
  const std::size_t span = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(bands);
  const int low = e.rows[static_cast<std::size_t>(area.top)].index[0];
  const int high = e.rows[static_cast<std::size_t>(area.top + area.height - 1)].index[3];
  e.wait_for(high + 1);
  across.resize(static_cast<std::size_t>(high - low + 1) * span);
  const std::size_t stride = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(bands);
  for (int r = low; r <= high; ++r) {
    const float* source = e.pixels.data() + static_cast<std::size_t>(r) * stride;
    float* into = across.data() + static_cast<std::size_t>(r - low) * span;
    for (int x = area.left; x < area.left + area.width; ++x) {
      const Taps& tap = e.columns[static_cast<std::size_t>(x)];
      const float* p[4];
      for (int k = 0; k < 4; ++k) p[k] = source + static_cast<std::size_t>(tap.index[k] * bands);
      for (int b = 0; b < bands; ++b) {
        *into++ = tap.weight[0] * p[0][b] + tap.weight[1] * p[1][b] + tap.weight[2] * p[2][b] + tap.weight[3] * p[3][b];
      }
    }
  }
  // The level map is linear, so it folds into the last weights; adding the
  // half makes the truncation round.
  const auto gain = static_cast<float>(e.after.gain);
  const auto bias = static_cast<float>(e.after.offset + 0.5);
  for (int y = area.top; y < area.top + area.height; ++y) {
    const Taps& tap = e.rows[static_cast<std::size_t>(y)];
    const auto row = [&](int k) { return across.data() + static_cast<std::size_t>(tap.index[k] - low) * span; };
    const float weight[4] = {gain * tap.weight[0], gain * tap.weight[1], gain * tap.weight[2], gain * tap.weight[3]};
    mix_row(row(0), row(1), row(2), row(3), weight, bias,
            reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out, area.left, y)), span);
  }
}

// libvips' region callbacks: each worker thread keeps one buffer.
void* start_enlarging(VipsImage*, void*, void*) { return new std::vector<float>; }

int stop_enlarging(void* sequence, void*, void*) {
  delete static_cast<std::vector<float>*>(sequence);
  return 0;
}

int enlarge_region(VipsRegion* out, void* sequence, void* state, void*, gboolean*) {
  auto& e = *static_cast<Enlargement*>(state);
  if (!e.handover.enter()) {
    vips_error("blurred_resize", "%s", "an area was asked for before the enlargement was made");
    return -1;
  }
  auto& across = *static_cast<std::vector<float>*>(sequence);
  const VipsRect& area = out->valid;
  // The callback is called from C: nothing may escape it but a status.
  int status = 0;
  try {
    switch (e.bands) {
      case 1: enlarge_area<1>(e, area, out, across); break;
      case 3: enlarge_area<3>(e, area, out, across); break;
      case 4: enlarge_area<4>(e, area, out, across); break;
      default: enlarge_area<0>(e, area, out, across); break;
    }
  } catch (const std::exception& failure) {
    vips_error("blurred_resize", "%s", failure.what());
    status = -1;
  }
  e.handover.leave();
  return status;
}

void free_enlargement(void* state) { delete static_cast<Enlargement*>(state); }

// A sampled Gaussian of standard deviation `sigma`, cut where it falls below
// BLUR_MIN_AMPLITUDE of its peak, its weights summing to 1.
std::vector<float> gaussian_weights(double sigma) {
  const int reach = static_cast<int>(std::ceil(sigma * std::sqrt(-2.0 * std::log(BLUR_MIN_AMPLITUDE))));
  std::vector<double> exact;
  double sum = 0.0;
  for (int k = -reach; k <= reach; ++k) {
    exact.push_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    sum += exact.back();
  }
  std::vector<float> weights;
  for (double w : exact) weights.push_back(static_cast<float>(w / sum));
  return weights;
}

// One row of interleaved pixels blurred along with `weights`, its ends
// extended by copies. `padded` is scratch space. Whole shifted rows are
// added at once, so the inner loop runs over contiguous memory and becomes
// vector code; libvips' convolution took several times longer here.
void blur_along(const std::uint8_t* row, int width, int bands, const std::vector<float>& weights,
                std::vector<float>& padded, float* out) {
  const std::size_t reach = weights.size() / 2;
  const auto b = static_cast<std::size_t>(bands);
  const std::size_t stride = static_cast<std::size_t>(width) * b;
  padded.resize(stride + 2 * reach * b);
  float* at = padded.data();
  for (std::size_t k = 0; k < reach; ++k, at += b) std::copy(row, row + b, at);
  at = std::copy(row, row + stride, at);
  for (std::size_t k = 0; k < reach; ++k, at += b) std::copy(row + stride - b, row + stride, at);
  std::fill(out, out + stride, 0.0f);
  for (std::size_t k = 0; k < weights.size(); ++k) {
    const float w = weights[k];
    const float* from = padded.data() + k * b;
    for (std::size_t i = 0; i < stride; ++i) out[i] += w * from[i];
  }
}

// Reads `reduced` strip by strip, blurs it along rows and then down
// columns (its top and bottom extended by copies) into e.pixels, and
// publishes each row as soon as every row its blur reaches has been read.
// Failures are recorded in `e` for the threads that wait on it.
void blur_rows_as_read(Enlargement& e, const VImage& reduced, const std::vector<float>& weights) {
  const int reach = static_cast<int>(weights.size() / 2);
  const std::size_t stride = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.bands);
  std::vector<float> along(static_cast<std::size_t>(e.height) * stride);
  std::vector<float> padded;
  VipsRegion* region = vips_region_new(reduced.get_image());
  int read = 0;
  int done = 0;
  try {
    while (read < e.height && !e.stop) {
      VipsRect strip{0, read, e.width, std::min(STRIP_ROWS, e.height - read)};
      if (vips_region_prepare(region, &strip) != 0) throw vips::VError();
      for (int y = read; y < read + strip.height; ++y) {
        blur_along(reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, 0, y)), e.width, e.bands, weights,
                   padded, along.data() + static_cast<std::size_t>(y) * stride);
      }
      read += strip.height;
      const int final_rows = read == e.height ? e.height : std::max(0, read - reach);
      for (; done < final_rows; ++done) {
        float* into = e.pixels.data() + static_cast<std::size_t>(done) * stride;
        std::fill(into, into + stride, 0.0f);
        for (int k = -reach; k <= reach; ++k) {
          const float w = weights[static_cast<std::size_t>(k + reach)];
          const float* from = along.data() + static_cast<std::size_t>(std::clamp(done + k, 0, e.height - 1)) * stride;
          for (std::size_t i = 0; i < stride; ++i) into[i] += w * from[i];
        }
      }
      e.publish(done);
    }
  } catch (const vips::VError& failure) {
    e.fail(library_message(failure));
  } catch (const std::exception& failure) {
    e.fail(failure.what());
  }
  g_object_unref(region);
}

// The reduced picture, `lead` pixels of extended edge before its first, is
// blurred by what the block averaging left to do, and enlarged lazily by
// our own region callback: libvips' affine took several times longer for
// the same enlargement. With `in_background` the reduced picture is read and
// blurred in a thread of its own while the result is being computed (areas
// wait for the rows they reach); otherwise it is all done before this
// returns.
VImage blur_and_enlarge(const VImage& reduced, int factor, int lead, int full_width, int full_height, double sigma,
                        int out_width, int out_height, const LevelMap& after, bool in_background) {
  auto state = std::make_unique<Enlargement>();
  state->after = after;
  state->width = reduced.width();
  state->height = reduced.height();
  state->bands = reduced.bands();
  state->pixels.resize(static_cast<std::size_t>(state->width) * static_cast<std::size_t>(state->height) *
                       static_cast<std::size_t>(state->bands));
  state->columns = side_taps(out_width, full_width, factor, lead, state->width);
  state->rows = side_taps(out_height, full_height, factor, lead, state->height);
  // Averaging f x f blocks is a box blur of variance (f^2 - 1) / 12 a side;
  // the variances of successive blurs add, so the Gaussian takes the rest.
  const double rest = sigma * sigma - (double(factor) * factor - 1.0) / 12.0;
  std::vector<float> weights = rest > 0.0 ? gaussian_weights(std::sqrt(rest) / factor) : std::vector<float>{1.0f};
  if (in_background) {
    // Reading the reduced picture decodes the photo, whose decoder may log:
    // those records belong with the work that asked for the blur.
    state->worker =
        std::thread([e = state.get(), reduced, weights = std::move(weights), route = logging::Route::of_this_thread()] {
          const logging::RouteScope same_route(route);
          blur_rows_as_read(*e, reduced, weights);
          vips_thread_shutdown();
        });
  } else {
    blur_rows_as_read(*state, reduced, weights);
    if (!state->failure.empty()) throw Error(state->failure);
  }

  VipsImage* out = vips_image_new();
  vips_image_init_fields(out, out_width, out_height, reduced.bands(), VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         reduced.interpretation(), 1.0, 1.0);
  VImage result(out);
  // Tall areas spread the gathers across over more output rows (see
  // enlarge_area), so small tiles beat the usual strips here.
  if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_SMALLTILE, nullptr) != 0) throw vips::VError();
  state->handover.made();
  Enlargement* shared = state.release();
  g_object_set_data_full(G_OBJECT(out), "vellora-enlargement", shared, free_enlargement);
  if (vips_image_generate(out, start_enlarging, enlarge_region, stop_enlarging, shared, nullptr) != 0) {
    throw vips::VError();
  }
  return result;
}

int ceil_div(int value, int divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

int blur_reduction(double sigma, int width, int height) {
  for (int factor : REDUCTIONS) {
    if (sigma / factor >= MIN_REDUCED_SIGMA && std::min(width, height) / factor >= MIN_REDUCED_SIDE) return factor;
  }
  return 1;
}

VImage blurred_resize_from_reduced(const VImage& reduced, int factor, int full_width, int full_height, double sigma,
                                   int out_width, int out_height, const LevelMap& after) {
  const std::string what = request_text(reduced, sigma, out_width, out_height) + " as " +
                           size_text(full_width, full_height) + " reduced by " + std::to_string(factor);
  require_request(reduced, sigma, out_width, out_height, what);
  if (factor < 1 || full_width < 1 || full_height < 1) {
    throw Error(what + ": the factor and the full size must be at least 1");
  }
  const auto fits = [factor](int side, int full) { return side == full / factor || side == ceil_div(full, factor); };
  if (!fits(reduced.width(), full_width) || !fits(reduced.height(), full_height)) {
    throw Error(what + ": its sides should be the full sides divided by " + std::to_string(factor) +
                ", rounded up or down, as " + size_text(ceil_div(full_width, factor), ceil_div(full_height, factor)));
  }
  return wrap_library(what, [&] {
    return blur_and_enlarge(reduced, factor, 0, full_width, full_height, sigma, out_width, out_height, after, true);
  });
}

VImage blurred_resize(const VImage& picture, double sigma, int out_width, int out_height, const LevelMap& after) {
  const std::string what = request_text(picture, sigma, out_width, out_height);
  require_request(picture, sigma, out_width, out_height, what);
  const int width = picture.width();
  const int height = picture.height();
  const int factor = blur_reduction(sigma, width, height);
  return wrap_library(what, [&] {
    if (factor == 1) return blur_and_enlarge(picture, 1, 0, width, height, sigma, out_width, out_height, after, false);
    // One block of copied edge pixels all round: its average is the edge
    // row or column itself, so what the reduced blur extends is the
    // picture's edge and not a block that mixes it with the inside.
    const VImage extended =
        picture.embed(factor, factor, factor * (ceil_div(width, factor) + 2), factor * (ceil_div(height, factor) + 2),
                      VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return blur_and_enlarge(extended.shrink(factor, factor), factor, 1, width, height, sigma, out_width, out_height,
                            after, false);
  });
}

}  // namespace vellora::raster
