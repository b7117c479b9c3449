#include "app/batch.h"

#include "layout/registry.h"
#include "photo/exif.h"
#include "photo/file_format.h"
#include "photo/image_container.h"
#include "util/errors.h"
#include "util/logging.h"

#include <fmt/format.h>
#include <vips/vips8>

#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BAR_WIDTH = 30;
constexpr const char* CLOSING_QUESTION =
    "处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序\n";

bool is_photo_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot that begins the name starts no extension.
  if (dot == std::string::npos || dot == 0) return false;
  return photo::format_of_extension(std::string_view(name).substr(dot)).has_value();
}

// Writing into the input folder would replace each photo with its framed
// copy, so a run whose output folder is the input folder, under whatever
// spelling (relative, through a link), does not start. An output folder that
// does not exist yet cannot be the input folder, which was just listed.
void refuse_same_folder(const settings::Config& config, const std::string& input_dir, std::ostream& out) {
  const settings::Value* output = config.get_data().find_path("base.output_dir");
  // Without the key every photo fails on reading it, each with its own line.
  if (output == nullptr || !output->is_text()) return;
  const std::string& output_dir = output->as_text();
  std::error_code ec;
  if (!fs::exists(output_dir, ec) || !fs::equivalent(input_dir, output_dir, ec)) return;
  const std::string folder = fs::weakly_canonical(input_dir, ec).string();
  out << "输出文件夹与输入文件夹相同，已停止处理：" << folder << "\n";
  throw Error(fmt::format("output folder {} is the input folder {} ({}); no photo was processed", output_dir, input_dir,
                          folder));
}

// Throws `e` again with the photo named in front of its text, its causes kept.
[[noreturn]] void rethrow_naming(const fs::path& photo, const std::exception& e) {
  const std::string text = photo.string() + ": " + message_of(e);
  try {
    std::rethrow_if_nested(e);
  } catch (...) {
    std::throw_with_nested(Error(text));
  }
  throw Error(text);
}

void frame_photo(const fs::path& photo, layout::ProcessorChain& chain, const settings::Config& config,
                 const photo::ExiftoolOptions& exiftool, photo::SourceReads reads) {
  // The container names the photo in its own failures.
  photo::ImageContainer container(photo, exiftool, reads);
  fs::path target;
  int quality = 0;
  try {
    container.is_use_equivalent_focal_length(config.use_equivalent_focal_length());
    chain.process(container);
    target = fs::path(config.get_output_dir()) / photo.filename();
    quality = config.get_quality();
  } catch (const std::exception& e) {
    rethrow_naming(photo, e);
  }
  container.save(target, quality);
  container.close();
}

}  // namespace

std::vector<fs::path> get_file_list(const fs::path& folder) {
  std::vector<fs::path> photos;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw Error(fmt::format("cannot list input folder {}: {}", folder.string(), ec.message()));
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    if (is_photo_name(entry.path().filename().string())) photos.push_back(folder / entry.path().filename());
  }
  return photos;
}

std::unique_ptr<layout::ProcessorChain> assemble_chain(const settings::Config& config,
                                                       layout::LayoutRegistry& registry) {
  const std::string type = config.get_layout_type();
  const bool square = type == "square";
  auto chain = std::make_unique<layout::ProcessorChain>();
  if (config.has_shadow_enabled() && !square) chain->add(registry.SHADOW_PROCESSOR);
  chain->add(registry.layout_or_caption_bar(type));
  if (config.has_white_margin_enabled() && type.find("watermark") != std::string::npos) {
    chain->add(registry.MARGIN_PROCESSOR);
  }
  if (config.has_padding_with_original_ratio_enabled() && !square) {
    chain->add(registry.PADDING_TO_ORIGINAL_RATIO_PROCESSOR);
  }
  return chain;
}

ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool terminal)
    : m_out(out), m_total(total), m_terminal(terminal) {
  draw();
}

void ProgressBar::advance() {
  if (m_done < m_total) ++m_done;
  draw();
}

void ProgressBar::print_line(const std::string& line) { m_out << line << "\n" << std::flush; }

void ProgressBar::finish() {
  if (m_terminal) m_out << "\n" << std::flush;
}

void ProgressBar::draw() {
  const std::size_t filled = m_total == 0 ? 0 : m_done * BAR_WIDTH / m_total;
  const std::string bar =
      fmt::format("[{}{}] {}/{}", std::string(filled, '#'), std::string(BAR_WIDTH - filled, '-'), m_done, m_total);
  // The photo at work can take seconds, so the bar is shown before it starts.
  if (m_terminal) {
    m_out << "\r" << bar << std::flush;
  } else {
    m_out << bar << "\n" << std::flush;
  }
}

State processing(settings::Config& config, layout::LayoutRegistry& registry, std::istream& in, std::ostream& out,
                 BatchOptions options) {
  const std::string input_dir = config.get_input_dir();
  const std::vector<fs::path> photos = get_file_list(input_dir);
  refuse_same_folder(config, input_dir, out);
  out << fmt::format("当前共有 {} 张图片待处理\n", photos.size()) << std::flush;

  const std::unique_ptr<layout::ProcessorChain> chain = assemble_chain(config, registry);
  const photo::SourceReads reads = chain->reads_picture_once() ? photo::SourceReads::once : photo::SourceReads::many;
  const photo::ExiftoolOptions exiftool{photo::EXIFTOOL_PATH, config.get_exiftool_timeout()};

  ProgressBar bar(out, photos.size(), options.terminal);
  for (const fs::path& photo : photos) {
    // Whatever an earlier photo left in libvips' error buffer would else
    // open the text of this photo's failure.
    vips_error_clear();
    try {
      frame_photo(photo, *chain, config, exiftool, reads);
    } catch (const std::exception& e) {
      logging::log_failure("root", e);
      if (options.debug) throw;
      bar.print_line("\nError: 文件：" + photo.string() + " 处理失败，请检查日志");
    } catch (...) {
      logging::get("root")->error("Error: unknown failure while framing {}", photo.string());
      if (options.debug) throw;
      bar.print_line("\nError: 文件：" + photo.string() + " 处理失败，请检查日志");
    }
    bar.advance();
  }
  bar.finish();

  out << CLOSING_QUESTION << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) throw InputEnded();
  if (options.debug) return State::Exit;
  return answer == "x" || answer == "X" ? State::Exit : State::Menu;
}

}  // namespace vellora::app
