// The frame effects as processors: drop shadow, square padding, the two
// margins, the padding back to the photo's proportions, and the processor
// that does nothing. Each reads the container's working image once, top to
// bottom, wherever it stands in a chain (reads_picture_once()), builds the
// new picture with the functions of layout/effect_pictures.h (lazily: the pixels are
// computed when the container saves) and hands it to update_watermark_img(),
// which releases the old one.
#pragma once

#include "lang/messages.h"
#include "layout/processor.h"

namespace vellora::layout {

// Leaves the container as it is.
class EmptyProcessor : public ProcessorComponent {
public:
  explicit EmptyProcessor(settings::Config& config) : ProcessorComponent(config, "empty") {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
};

// A drop shadow toward the bottom right (drop_shadow()): the picture, W x H,
// becomes RGB (W + 4r) x (H + 4r) with r = max(W, H) / 512, the photo at
// (r, r).
class ShadowProcessor : public ProcessorComponent {
public:
  explicit ShadowProcessor(settings::Config& config) : ProcessorComponent(config, "shadow") {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
};

// White padding to a square in the picture's own mode (square_image()); a
// square picture stays the working image unchanged.
class SquareProcessor : public ProcessorComponent {
public:
  explicit SquareProcessor(settings::Config& config) : ProcessorComponent(config, "square", N_("1:1填充")) {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }
};

// A margin on the top, left and right (the watermark bar below forms the
// bottom edge) of get_white_margin_width() percent of the picture's shorter
// side, in the settings' run-time bg_color; the result is RGBA. Throws when
// bg_color is not a colour.
class MarginProcessor : public ProcessorComponent {
public:
  explicit MarginProcessor(settings::Config& config) : ProcessorComponent(config, "margin") {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }
};

// As MarginProcessor, on all four sides. Its colour is bg_color too: the
// configured background until a watermark bar layout has run, then that
// layout's background.
class PureWhiteMarginProcessor : public ProcessorComponent {
public:
  explicit PureWhiteMarginProcessor(settings::Config& config)
      // TRANSLATORS: the layout, a plain border on all four sides; the further
      // setting of the same Chinese name is the margin around a bar layout.
      : ProcessorComponent(config, "pure_white_margin", N_("白色边框")) {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }
};

// White bands that bring the framed picture back to the photo's
// proportions as the photo is seen upright.
//
// The target is get_ratio(), the upright source image's width over height.
// get_original_ratio() describes the photo as stored; for a photo turned a
// quarter turn to stand upright it is the inverse, and it is what the saved
// file shows once the container turns the picture back, so padding the
// upright picture to get_ratio() also gives the stored proportions on disk.
// A picture narrower than the target gets equal bands left and right, a
// wider one above and below; each band is half the missing extent rounded
// to the nearest pixel (pad_to_ratio()), the picture centred between them.
// The picture's mode is kept and the bands are white in it.
class PaddingToOriginalRatioProcessor : public ProcessorComponent {
public:
  explicit PaddingToOriginalRatioProcessor(settings::Config& config)
      : ProcessorComponent(config, "padding_to_original_ratio") {}
  void process(photo::ImageContainer& container) override;
  bool reads_picture_once(bool) const override { return true; }
  bool draws_in_proportion() const override { return true; }
};

}  // namespace vellora::layout
