// The layout preview: one photo framed in every layout of the registry, with
// the effects the settings switch on, set side by side in one picture.
//
// The photo is read reduced (shrink-on-load) to about a tile's width, so a
// tile may differ from the full-size framing scaled down where sizes are set
// in pixels (the blur radius, the shadow); it shows the same layout.
#pragma once

#include "layout/registry.h"
#include "settings/config.h"

#include <vips/vips8>

#include <filesystem>

namespace vellora::app {

// Width of one tile of the preview, in pixels.
inline constexpr int PREVIEW_TILE_WIDTH = 800;
// Tiles in a row of the preview.
inline constexpr int PREVIEW_COLUMNS = 2;

// The preview picture of `photo`: a tile PREVIEW_TILE_WIDTH wide per row of
// `registry`, in menu order, PREVIEW_COLUMNS to a row on white, each under
// a label of its menu number and name (in the language in use) in
// base.bold_font. Throws vellora::Error naming the photo (and the layout)
// when it cannot be framed.
vips::VImage preview_picture(settings::Config& config, layout::LayoutRegistry& registry,
                             const std::filesystem::path& photo);

// preview_picture() written as a JPEG to `target`, whole or not at all.
void make_preview(settings::Config& config, layout::LayoutRegistry& registry, const std::filesystem::path& photo,
                  const std::filesystem::path& target);

}  // namespace vellora::app
