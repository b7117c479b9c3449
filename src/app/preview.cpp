/*
 * Frames one photo in every layout the registry lists and sets the results side by side on a white
 * grid. The photo is opened once, and each layout draws on its own copy of that reduced picture.
 * The cells are rendered first because the row heights, and from them the canvas height, depend on
 * their sizes. make_preview then encodes the grid in memory before it touches the target.
 */
#include "app/preview.h"

#include "frame/frame.h"
#include "photo/exif.h"
#include "photo/image_container.h"
#include "raster/compose.h"
#include "raster/font.h"
#include "raster/library_errors.h"
#include "raster/text.h"
#include "util/atomic_file.h"
#include "util/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// White space in pixels around the grid and between tiles; half of it separates a label from its
// tile.
constexpr int GAP = 24;
constexpr int LABEL_SIZE = 36;

}  // namespace

vips::VImage preview_picture(settings::Config& config, layout::LayoutRegistry& registry, const fs::path& photo) {
  photo::ExifSession exif({photo::EXIFTOOL_PATH, config.get_exiftool_timeout()});
  // Read once, reduced to about a tile's width, for every layout.
  photo::ImageContainer held = frame::open_for_looking(photo, exif, PREVIEW_TILE_WIDTH);
  const raster::Font font = raster::Font::open(config.lookup().text(settings::keys::BOLD_FONT), LABEL_SIZE);

  struct Cell {
    vips::VImage label;
    vips::VImage tile;
  };
  std::vector<Cell> cells;
  int number = 0;
  for (const layout::LayoutItem& item : registry.layout_items()) {
    ++number;
    try {
      vips::VImage label =
          raster::flatten_onto(raster::text_to_image(fmt::format("{}  {}", number, item.name), font, font, true),
                               raster::WHITE);
      // frame_for_looking draws on a copy of `held`, so one layout's frame does not show up in the
      // next tile.
      const vips::VImage framed = frame::Framer(config, registry, item.value).frame_for_looking(held);
      // libvips computes pixels lazily; copy_memory renders the tile here, so a decoding or
      // drawing error is caught below while the layout is still known.
      cells.push_back({std::move(label), raster::resize_image_with_width(framed, PREVIEW_TILE_WIDTH).copy_memory()});
    } catch (const vips::VError& e) {
      throw Error(fmt::format("{}: layout {}: {}", photo.string(), item.value, raster::library_message(e)));
    } catch (const std::exception& e) {
      throw Error(fmt::format("layout {}: {}", item.value, message_of(e)));
    }
  }

  // Rounds up, so a last row that is not full still counts: 5 cells in 2 columns give (5 + 1) / 2
  // = 3 rows.
  const int rows = (static_cast<int>(cells.size()) + PREVIEW_COLUMNS - 1) / PREVIEW_COLUMNS;
  std::vector<int> row_heights(static_cast<std::size_t>(rows), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int& height = row_heights[i / PREVIEW_COLUMNS];
    height = std::max(height, cells[i].label.height() + GAP / 2 + cells[i].tile.height());
  }
  int total_height = GAP;
  for (const int height : row_heights) total_height += height + GAP;
  // With two columns this is 2 * (800 + 24) + 24 = 1672 pixels; the columns start at 24 and 848.
  const int total_width = PREVIEW_COLUMNS * (PREVIEW_TILE_WIDTH + GAP) + GAP;
  try {
    vips::VImage grid = raster::new_rgb_canvas(total_width, total_height, raster::WHITE);
    int top = GAP;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int column = static_cast<int>(i % PREVIEW_COLUMNS);
      const int left = GAP + column * (PREVIEW_TILE_WIDTH + GAP);
      grid = grid.insert(cells[i].label, left, top);
      grid = grid.insert(cells[i].tile, left, top + cells[i].label.height() + GAP / 2);
      // Moves down only after the last cell of a row, so that neighbours share one top edge.
      if (column == PREVIEW_COLUMNS - 1 || i + 1 == cells.size()) top += row_heights[i / PREVIEW_COLUMNS] + GAP;
    }
    return grid;
  } catch (const vips::VError& e) {
    throw Error(fmt::format("{}: cannot lay out the preview: {}", photo.string(), raster::library_message(e)));
  }
}

void make_preview(settings::Config& config, layout::LayoutRegistry& registry, const fs::path& photo,
                  const fs::path& target) {
  const vips::VImage grid = preview_picture(config, registry, photo);
  std::string bytes;
  try {
    void* buffer = nullptr;
    std::size_t size = 0;
    // The suffix picks the JPEG saver. The buffer belongs to the caller and is released with
    // g_free once copied.
    grid.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 90));
    bytes.assign(static_cast<const char*>(buffer), size);
    g_free(buffer);
  } catch (const vips::VError& e) {
    throw Error(fmt::format("cannot make the preview {}: {}", target.string(), raster::library_message(e)));
  }
  write_file_atomically(target, bytes, Durability::Cached, Links::Replace);
}

}  // namespace vellora::app
