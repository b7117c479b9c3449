#include "app/preview.h"

#include "app/batch.h"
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

constexpr int GAP = 24;
constexpr int LABEL_SIZE = 36;

// The largest reduction of a reduced read (1, 2, 4 or 8) that keeps a
// picture `width` wide at least a tile wide: the layouts then draw about at
// the tile's size.
int shrink_for(int width) {
  int shrink = 1;
  while (shrink < 8 && width / (shrink * 2) >= PREVIEW_TILE_WIDTH) shrink *= 2;
  return shrink;
}

// The photo decoded once, reduced for the tiles: opened at full size for its
// header and tags only.
photo::ImageContainer reduced_photo(const fs::path& photo, photo::ExifSession& exif) {
  photo::ImageContainer opened(photo, exif, 1);
  return opened.reduced_copy(shrink_for(opened.get_img().width()));
}

// The photo in one layout, PREVIEW_TILE_WIDTH wide, framed from a copy of
// the reduced photo so that the file is read once for every layout.
vips::VImage tile_of(settings::Config& config, layout::LayoutRegistry& registry, photo::ImageContainer& reduced,
                     const std::string& layout_id) {
  photo::ImageContainer container = reduced.reduced_copy(1);
  container.is_use_equivalent_focal_length(config.use_equivalent_focal_length());
  assemble_chain(config, registry, layout_id)->process(container);
  const vips::VImage framed = raster::flatten_onto(container.get_watermark_img(), raster::WHITE);
  vips::VImage tile = raster::resize_image_with_width(framed, PREVIEW_TILE_WIDTH).copy_memory();
  container.close();
  return tile;
}

}  // namespace

vips::VImage preview_picture(settings::Config& config, layout::LayoutRegistry& registry, const fs::path& photo) {
  photo::ExifSession exif({photo::EXIFTOOL_PATH, config.get_exiftool_timeout()});
  photo::ImageContainer reduced = reduced_photo(photo, exif);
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
      cells.push_back({std::move(label), tile_of(config, registry, reduced, item.value)});
    } catch (const vips::VError& e) {
      throw Error(fmt::format("{}: layout {}: {}", photo.string(), item.value, raster::library_message(e)));
    } catch (const std::exception& e) {
      throw Error(fmt::format("layout {}: {}", item.value, message_of(e)));
    }
  }

  const int rows = (static_cast<int>(cells.size()) + PREVIEW_COLUMNS - 1) / PREVIEW_COLUMNS;
  std::vector<int> row_heights(static_cast<std::size_t>(rows), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int& height = row_heights[i / PREVIEW_COLUMNS];
    height = std::max(height, cells[i].label.height() + GAP / 2 + cells[i].tile.height());
  }
  int total_height = GAP;
  for (const int height : row_heights) total_height += height + GAP;
  const int total_width = PREVIEW_COLUMNS * (PREVIEW_TILE_WIDTH + GAP) + GAP;
  vips::VImage grid = raster::new_rgb_canvas(total_width, total_height, raster::WHITE);
  int top = GAP;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int column = static_cast<int>(i % PREVIEW_COLUMNS);
    const int left = GAP + column * (PREVIEW_TILE_WIDTH + GAP);
    grid = grid.insert(cells[i].label, left, top);
    grid = grid.insert(cells[i].tile, left, top + cells[i].label.height() + GAP / 2);
    if (column == PREVIEW_COLUMNS - 1 || i + 1 == cells.size()) top += row_heights[i / PREVIEW_COLUMNS] + GAP;
  }
  return grid;
}

void make_preview(settings::Config& config, layout::LayoutRegistry& registry, const fs::path& photo,
                  const fs::path& target) {
  const vips::VImage grid = preview_picture(config, registry, photo);
  std::string bytes;
  try {
    void* buffer = nullptr;
    std::size_t size = 0;
    grid.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 90));
    bytes.assign(static_cast<const char*>(buffer), size);
    g_free(buffer);
  } catch (const vips::VError& e) {
    throw Error(fmt::format("cannot make the preview {}: {}", target.string(), raster::library_message(e)));
  }
  write_file_atomically(target, bytes, Durability::Cached, Links::Replace);
}

}  // namespace vellora::app
