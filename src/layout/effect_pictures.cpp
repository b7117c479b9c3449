#include "layout/effect_pictures.h"

#include "raster/compose.h"
#include "raster/library_errors.h"
#include "util/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vellora::layout {

using raster::Rgba;
using vips::VImage;

namespace {

// The normalised weights of a Gaussian of standard deviation `sigma`, as
// libvips' own blur would use them, so the bands below equal a full blur.
std::vector<double> gaussian_weights(int sigma) {
  const VImage mask =
      VImage::gaussmat(sigma, SHADOW_BLUR_MIN_AMPLITUDE,
                       VImage::option()->set("separable", true)->set("precision", VIPS_PRECISION_FLOAT));
  std::size_t size = 0;
  void* data = mask.cast(VIPS_FORMAT_DOUBLE).write_to_memory(&size);
  const auto* values = static_cast<const double*>(data);
  std::vector<double> weights(values, values + size / sizeof(double));
  g_free(data);
  double sum = 0.0;
  for (double w : weights) sum += w;
  for (double& w : weights) w /= sum;
  return weights;
}

// How grey the blurred canvas is along one axis: the rectangle covers
// [2r, 2r + extent) of a canvas extent + 4r long; beyond the canvas the blur
// sees copies of its edge pixels, which are white.
std::vector<double> blurred_profile(int extent, int r, const std::vector<double>& weights) {
  const int length = extent + 4 * r;
  const int reach = static_cast<int>(weights.size()) / 2;
  std::vector<double> profile(static_cast<std::size_t>(length), 0.0);
  for (int x = 0; x < length; ++x) {
    double sum = 0.0;
    for (int k = -reach; k <= reach; ++k) {
      const int at = std::clamp(x + k, 0, length - 1);
      if (at >= 2 * r && at < 2 * r + extent) sum += weights[static_cast<std::size_t>(k + reach)];
    }
    profile[static_cast<std::size_t>(x)] = sum;
  }
  return profile;
}

// The blurred canvas over columns [x0, x1) and rows [y0, y1), as RGB.
VImage shadow_band(const std::vector<double>& across, const std::vector<double>& down, int x0, int x1, int y0, int y1) {
  const std::uint8_t grey[3] = {SHADOW_COLOUR.r, SHADOW_COLOUR.g, SHADOW_COLOUR.b};
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t(x1 - x0) * std::size_t(y1 - y0) * 3);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double darkness = across[std::size_t(x)] * down[std::size_t(y)];
      // Values lie in [0, 255], so adding a half and truncating rounds.
      for (std::uint8_t channel : grey) {
        pixels.push_back(static_cast<std::uint8_t>(255.5 - (255.0 - channel) * darkness));
      }
    }
  }
  return raster::image_from_pixels(pixels, x1 - x0, y1 - y0, 3);
}

}  // namespace

int shadow_radius(int width, int height) { return std::max(width, height) / 512; }

VImage drop_shadow(const VImage& picture) {
  const int width = picture.width();
  const int height = picture.height();
  const int r = shadow_radius(width, height);
  VImage photo = raster::to_rgb(picture);
  if (r == 0) return photo;
  const int total_width = width + 4 * r;
  const int total_height = height + 4 * r;
  const std::vector<double> weights = gaussian_weights(r);
  const std::vector<double> across = blurred_profile(width, r, weights);
  const std::vector<double> down = blurred_profile(height, r, weights);
  // The photo covers [r, r + W) x [r, r + H); the rest is four bands: the
  // top r rows, the bottom 3r rows, and r columns left and 3r right of the
  // photo between them.
  const VImage top = shadow_band(across, down, 0, total_width, 0, r);
  const VImage bottom = shadow_band(across, down, 0, total_width, r + height, total_height);
  const VImage left = shadow_band(across, down, 0, r, r, r + height);
  const VImage right = shadow_band(across, down, r + width, total_width, r, r + height);
  try {
    // Joined rather than pasted: a saver asks for whole rows, and a row that
    // crosses several pastes is copied once per paste, where a join copies
    // it once.
    const VImage middle = left.join(photo, VIPS_DIRECTION_HORIZONTAL).join(right, VIPS_DIRECTION_HORIZONTAL);
    return top.join(middle, VIPS_DIRECTION_VERTICAL).join(bottom, VIPS_DIRECTION_VERTICAL);
  } catch (const vips::VError& e) {
    throw Error("adding a shadow to a " + raster::size_text(width, height) + " picture: " + raster::library_message(e));
  }
}

int margin_width(int percent, int width, int height) {
  return static_cast<int>(std::int64_t(percent) * std::min(width, height) / 100);
}

VImage add_margin(const VImage& picture, int margin, std::string_view sides, Rgba colour) {
  // An opaque margin around a picture without alpha gains nothing from an
  // alpha band but two more passes over every pixel: one to add it, one to
  // drop it again when the picture is saved.
  if (colour.a == 255 && !picture.has_alpha()) return raster::padding_image_rgb(picture, margin, sides, colour);
  return raster::padding_image(picture, margin, sides, colour);
}

VImage pad_to_ratio(const VImage& picture, double ratio) {
  if (!(ratio > 0.0) || !std::isfinite(ratio)) {
    throw Error("padding a " + raster::size_of(picture) + " picture to the ratio " + std::to_string(ratio) +
                ": the ratio must be a positive number");
  }
  const double width = picture.width();
  const double height = picture.height();
  int left = 0;
  int top = 0;
  if (width / height < ratio) {
    left = static_cast<int>(std::floor((height * ratio - width) / 2.0 + 0.5));
  } else {
    top = static_cast<int>(std::floor((width / ratio - height) / 2.0 + 0.5));
  }
  if (left == 0 && top == 0) return picture;
  try {
    return picture.embed(
        left, top, picture.width() + 2 * left, picture.height() + 2 * top,
        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", raster::white_in_mode_of(picture)));
  } catch (const vips::VError& e) {
    throw Error("padding a picture to the ratio " + std::to_string(ratio) + ": " + raster::library_message(e));
  }
}

}  // namespace vellora::layout
