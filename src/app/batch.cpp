#include "app/batch.h"

#include "layout/registry.h"
#include "layout/resources.h"
#include "photo/decoder_notices.h"
#include "photo/exif.h"
#include "photo/file_format.h"
#include "photo/image_container.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/progress_bar.h"
#include "util/regular_file.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <vips/vips8>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <exception>
#include <future>
#include <istream>
#include <mutex>
#include <optional>
#include <set>
#include <ostream>
#include <string_view>
#include <thread>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* CLOSING_QUESTION =
    "处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序\n";

// base.output_dir as it stands, without creating the folder, which a run
// whose every photo fails must not leave behind. Nothing when the key is
// missing or not text: every photo then fails on reading it, each with its
// own line.
std::optional<std::string> output_dir_of(const settings::Config& config) {
  const settings::Value* output = config.lookup().find(settings::keys::OUTPUT_DIR.path);
  if (output == nullptr || !output->is_text()) return std::nullopt;
  return output->as_text();
}

// Writing into the input folder would replace each photo with its framed
// copy, so a run whose output folder is the input folder, under whatever
// spelling (relative, through a link), does not start. An output folder that
// does not exist yet cannot be the input folder, which was just listed.
void refuse_same_folder(const std::optional<std::string>& output, const std::string& input_dir, std::ostream& out) {
  if (!output) return;
  const std::string& output_dir = *output;
  std::error_code ec;
  if (!fs::exists(output_dir, ec) || !fs::equivalent(input_dir, output_dir, ec)) return;
  const std::string folder = fs::weakly_canonical(input_dir, ec).string();
  out << "输出文件夹与输入文件夹相同，已停止处理：" << utf8::printable(folder) << "\n";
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

// What a run reads from the settings once, before its first photo.
struct RunSettings {
  photo::SourceReads reads;
  // The run's one exiftool, kept running from photo to photo.
  photo::ExifSession& exif;
  std::int64_t max_megapixels;
  // base.output_long_edge; 0 for the full size.
  std::int64_t output_long_edge;
  // Whether a photo scaled down to output_long_edge may be read smaller
  // (frames_in_proportion).
  bool reduced_reads;
};

// Whether every step of `chain` draws in proportion to the picture, so that
// a photo framed from a smaller read and then scaled down comes within two
// levels of one framed whole and scaled down. The blurred backgrounds and
// the shadow work in whole pixels (radii, a border line) and are framed whole.
bool frames_in_proportion(const layout::ProcessorChain& chain) {
  static constexpr std::string_view IN_PROPORTION[] = {
      "watermark_left_logo", "watermark_right_logo", "dark_watermark_left_logo", "dark_watermark_right_logo",
      "custom_watermark",    "square",               "simple",                   "pure_white_margin",
      "margin",              "padding_to_original_ratio",
  };
  return std::all_of(chain.components().begin(), chain.components().end(), [](const auto* step) {
    const std::optional<std::string_view> id = step->layout_id();
    return id && std::find(std::begin(IN_PROPORTION), std::end(IN_PROPORTION), *id) != std::end(IN_PROPORTION);
  });
}

// A picture above the limit would be refused only after seconds of decoding
// and gigabytes of memory; its header already tells its size.
void refuse_above_limit(const fs::path& photo, std::int64_t width, std::int64_t height, std::int64_t max_megapixels) {
  if (max_megapixels == 0) return;
  if (width * height <= max_megapixels * 1000000) return;
  throw Error(fmt::format("{}: the picture is {} × {} pixels ({:.1f} MP), above the limit of {} MP "
                          "(base.max_megapixels)",
                          photo.string(), width, height, static_cast<double>(width * height) / 1e6, max_megapixels));
}

// The stored size of a JPEG photo from its header, when it can be read.
std::optional<std::pair<int, int>> jpeg_size(const fs::path& photo) {
  if (photo::format_of_name(photo.filename().string()) != photo::FileFormat::Jpeg) return std::nullopt;
  try {
    const vips::VImage header =
        vips::VImage::jpegload(photo.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return std::pair{header.width(), header.height()};
  } catch (const vips::VError&) {
    // The container tells of a photo that cannot be read, in its own words.
    vips_error_clear();
    return std::nullopt;
  }
}

// How many times smaller (1, 2, 4 or 8) a photo may be read when its framed
// picture is scaled down to `long_edge`: a JPEG is decoded at the reduced
// size directly, and framing it there comes within a level or two of
// framing it whole and scaling that down, as long as the reduced photo is
// still as long as the output. Other files are read whole.
int reduction_for(const std::optional<std::pair<int, int>>& size, std::int64_t long_edge) {
  if (!size || long_edge <= 0) return 1;
  const std::int64_t longest = std::max(size->first, size->second);
  int reduction = 1;
  while (reduction < 8 && longest / (reduction * 2) >= long_edge) reduction *= 2;
  return reduction;
}

// `framed` with its long edge `long_edge` pixels when it is longer, the
// other side rounded to the nearest pixel, scaled with libvips' default
// (Lanczos) kernel.
vips::VImage to_long_edge(const vips::VImage& framed, std::int64_t long_edge) {
  const int width = framed.width();
  const int height = framed.height();
  if (long_edge <= 0 || std::max(width, height) <= long_edge) return framed;
  const bool landscape = width >= height;
  const double scale = static_cast<double>(long_edge) / (landscape ? width : height);
  const auto other = static_cast<int>(std::lround((landscape ? height : width) * scale));
  const int target_width = landscape ? static_cast<int>(long_edge) : std::max(1, other);
  const int target_height = landscape ? std::max(1, other) : static_cast<int>(long_edge);
  // A quarter pixel over each side's target keeps a side from falling one
  // short however the scaler rounds; anything over is cut off.
  vips::VImage scaled = framed.resize((target_width + 0.25) / width,
                                      vips::VImage::option()->set("vscale", (target_height + 0.25) / height));
  if (scaled.width() != target_width || scaled.height() != target_height) {
    scaled = scaled.crop(0, 0, std::min(scaled.width(), target_width), std::min(scaled.height(), target_height));
  }
  return scaled;
}

// Lets the photos in flight be opened one at a time, in listing order, so
// that the run's exiftool reads their tags in the order one photo at a time
// gives, and whatever it logs on the way (a restart, say) goes with the
// same photo as then.
class OpeningTurns {
public:
  // Waits for the turn of the photo at `place` and holds it while it lives.
  class Turn {
  public:
    Turn(OpeningTurns& turns, std::size_t place) : m_turns(turns), m_place(place) {
      std::unique_lock lock(turns.m_mutex);
      turns.m_changed.wait(lock, [&] { return turns.m_next == place; });
    }
    ~Turn() {
      {
        std::lock_guard lock(m_turns.m_mutex);
        m_turns.m_next = m_place + 1;
      }
      m_turns.m_changed.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    OpeningTurns& m_turns;
    std::size_t m_place;
  };

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_next = 0;
};

// What a photo framed beside another one shares with it.
struct Beside {
  // Its turn to be opened is its place in the list.
  OpeningTurns& turns;
  std::size_t place;
  // The records of the image library's worker threads, which belong to
  // neither photo.
  const logging::StrayRecords& strays;
};

// Frames one photo into the output folder. Returns the image library's
// warnings heard while it was read (DecoderNotices); the picture then holds
// what the decoders could decode. Beside another photo, it is opened in its
// turn. Sets `opened` once the container is made and the picture within the
// size limit; a failure before that is worded by this program alone, but
// for a PictureError. Sets `exif_left_out` when the output carries no EXIF
// block because its GPS data could not be taken out safely.
std::vector<std::string> frame_photo(const fs::path& photo, const fs::path& output_name,
                                     layout::ProcessorChain& chain, const settings::Config& config,
                                     const RunSettings& run, const Beside* beside, bool& opened,
                                     bool& exif_left_out) {
  photo::DecoderNotices notices;
  {
    std::optional<OpeningTurns::Turn> turn;
    if (beside != nullptr) turn.emplace(beside->turns, beside->place);
    // Before the header read below, which would wait on a FIFO for ever.
    require_regular_file(photo);
    const std::optional<std::pair<int, int>> stored =
        run.output_long_edge > 0 && run.reduced_reads ? jpeg_size(photo) : std::nullopt;
    const int reduction = run.reduced_reads ? reduction_for(stored, run.output_long_edge) : 1;
    // The container names the photo in its own failures.
    std::optional<photo::ImageContainer> opening;
    if (reduction > 1) {
      refuse_above_limit(photo, stored->first, stored->second, run.max_megapixels);
      opening.emplace(photo, run.exif, reduction, run.reads);
    } else {
      opening.emplace(photo, run.exif, run.reads);
    }
    photo::ImageContainer& container = *opening;
    turn.reset();
    if (reduction == 1) {
      refuse_above_limit(photo, container.get_original_width(), container.get_original_height(), run.max_megapixels);
    }
    opened = true;
    fs::path target;
    int quality = 0;
    try {
      container.is_use_equivalent_focal_length(config.use_equivalent_focal_length());
      if (config.get_remove_gps()) exif_left_out = !container.remove_gps_from_output();
      chain.process(container);
      if (run.output_long_edge > 0) {
        container.update_watermark_img(to_long_edge(container.get_watermark_img(), run.output_long_edge));
      }
      const std::string output_dir = config.get_output_dir();
      // Made only now, so a run whose every photo fails leaves no folder.
      create_folder(output_dir, "output folder");
      target = fs::path(output_dir) / output_name;
      quality = config.get_quality();
    } catch (const std::exception& e) {
      rethrow_naming(photo, e);
    }
    container.save(target, quality);
    container.close();
  }
  // The JPEG decoder tells of damage when its reader is released, with the
  // container's images.
  return notices.warnings();
}

// What framing a photo came to.
struct Attempt {
  // The decoders' reports of damaged data in a photo that was framed.
  std::vector<std::string> damage;
  // The failure of a photo that was not.
  std::exception_ptr failure;
  // Whether the photo's output was written.
  bool wrote = false;
  // Whether its output carries no EXIF block, as its GPS data could not be
  // taken out safely.
  bool exif_left_out = false;
  // Framed beside another photo: whether it must be framed again alone to
  // be told of exactly as it is alone.
  bool again = false;
  // The thread it was framed on.
  std::thread::id thread = std::this_thread::get_id();
  // Wall time from opening the photo to its saved file, or to its failure.
  double seconds = 0;
};

// Frames `photo` and logs the record of its outcome: the damage WARNING or
// the failure's ERROR. Given `beside`, the photo is framed beside another
// one, both logging into holds of their own, the image library's worker
// threads into its strays. Then what the library says cannot be told apart
// between the two: its warnings reach every photo's DecoderNotices, its
// worker threads' records belong to neither, and its error buffer is shared.
// So the photo is decoded strictly (a decoder's warning fails it), and when
// the library had a part in its failure, or anything of the library's was
// heard while it was framed that might have been its own, it comes back
// `again`, unlogged, to be framed alone. A failure that this program alone
// worded (its file's blocks, its tags, the size limit) stands, so an
// exiftool that passed its time limit is never waited for twice.
Attempt attempt_photo(const fs::path& photo, const fs::path& output_name, layout::ProcessorChain& chain,
                      const settings::Config& config, const RunSettings& run, const Beside* beside) {
  Attempt attempt;
  // Whatever an earlier photo left in libvips' error buffer would else
  // open the text of this photo's failure.
  vips_error_clear();
  std::optional<photo::StrictDecoding> strict;
  if (beside != nullptr) strict.emplace();
  const std::size_t strays_before = beside != nullptr ? beside->strays.count() : 0;
  bool opened = false;
  bool library_part = true;
  std::vector<std::string> warnings;
  const auto started = std::chrono::steady_clock::now();
  try {
    warnings = frame_photo(photo, output_name, chain, config, run, beside, opened, attempt.exif_left_out);
    attempt.wrote = true;
  } catch (const std::exception& e) {
    attempt.failure = std::current_exception();
    library_part = opened || dynamic_cast<const photo::PictureError*>(&e) != nullptr;
  } catch (...) {
    attempt.failure = std::current_exception();
  }
  attempt.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (beside != nullptr) {
    const bool heard = beside->strays.count() != strays_before || !warnings.empty();
    attempt.again = attempt.failure ? library_part : heard;
    if (attempt.again) return attempt;
  }

  // A name may hold line breaks, escape codes or bytes that are not UTF-8.
  const std::string name = utf8::printable(photo.string());
  if (attempt.failure) {
    try {
      std::rethrow_exception(attempt.failure);
    } catch (const std::exception& e) {
      logging::log_failure("root", e);
    } catch (...) {
      logging::get("root")->error("Error: unknown failure while framing {}", name);
    }
    return attempt;
  }
  for (std::string& warning : warnings) {
    if (photo::is_damage_report(warning)) attempt.damage.push_back(std::move(warning));
  }
  if (!attempt.damage.empty()) {
    std::string reports;
    for (const std::string& report : attempt.damage) reports += (reports.empty() ? "" : "; ") + report;
    logging::get("root")->warn("{}: the image data is damaged; framed as decoded ({})", name, utf8::printable(reports));
  }
  return attempt;
}

// Frames the photo at `place` in the list, beside another one or alone.
using FramePhoto = std::function<Attempt(std::size_t place, const Beside* beside)>;
using ShowPhoto = std::function<void(std::size_t place, const Attempt& attempt)>;

// Frames the photos two at a time, each on a thread of its own, and shows
// each photo's attempt in listing order, its held records written just
// before. A photo that comes back `again` is framed again on this thread
// once the photo beside it is done, alone, its records straight to the
// sinks, as a run of one photo at a time frames it; the logos that attempts
// coming back decoded are forgotten first (see below). Sets `wrote` when an
// output was written, by any attempt.
void frame_two_at_a_time(const std::vector<fs::path>& photos, const FramePhoto& frame, const ShowPhoto& show,
                         layout::Resources& resources, const std::function<bool()>& stopped, bool& wrote) {
  struct InFlight {
    std::unique_ptr<logging::RecordHold> records = std::make_unique<logging::RecordHold>();
    std::future<Attempt> future;
    std::optional<Attempt> attempt;

    Attempt& done() {
      if (!attempt) attempt = future.get();
      return *attempt;
    }
  };
  // This thread logs only for a photo framed again alone.
  const logging::RouteScope to_sinks(logging::Route::sinks());
  OpeningTurns turns;
  std::optional<logging::StrayRecords> strays;
  // In listing order; the futures wait for their threads when they go.
  std::deque<InFlight> in_flight;
  std::size_t next = 0;
  for (std::size_t place = 0; place < photos.size(); ++place) {
    // Once stopped, the photos in flight are finished and no other begins.
    while (next < photos.size() && in_flight.size() < 2 && !stopped()) {
      if (!strays) strays.emplace();
      InFlight started;
      started.future = std::async(std::launch::async,
                                  [&frame, beside = Beside{turns, next, *strays}, records = started.records.get()] {
                                    const logging::RouteScope held(logging::Route::into(*records));
                                    Attempt attempt = frame(beside.place, &beside);
                                    vips_thread_shutdown();
                                    return attempt;
                                  });
      in_flight.push_back(std::move(started));
      ++next;
    }
    if (in_flight.empty()) break;
    InFlight current = std::move(in_flight.front());
    in_flight.pop_front();
    Attempt attempt = std::move(current.done());
    wrote = wrote || attempt.wrote;
    if (attempt.again && stopped()) {
      show(place, attempt);
      continue;
    }
    if (attempt.again) {
      // Alone means nothing else in flight: the photo after it finishes
      // first, its records kept for its turn. Alone, a logo is decoded by
      // the first photo that needs it, whose account tells what its decoder
      // said; so what this photo, or one beside it that comes back too,
      // decoded is decoded again.
      resources.forget_logos_decoded_on(attempt.thread);
      for (InFlight& other : in_flight) {
        if (other.done().again) resources.forget_logos_decoded_on(other.done().thread);
      }
      strays.reset();
      attempt = frame(place, nullptr);
      wrote = wrote || attempt.wrote;
    } else {
      current.records->release();
    }
    show(place, attempt);
  }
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
    if (photo::format_of_name(entry.path().filename().string())) photos.push_back(folder / entry.path().filename());
  }
  return photos;
}

std::vector<fs::path> output_names(const std::vector<fs::path>& photos) {
  // The stems of the run's JPEG photos, and how many HEIF photos share each
  // stem: a HEIF photo named by its stem alone would take their output name.
  std::set<std::string> jpeg_stems;
  std::map<std::string, int> heif_of_stem;
  auto stem_of = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  for (const fs::path& photo : photos) {
    const std::string name = photo.filename().string();
    const std::optional<photo::FileFormat> format = photo::format_of_name(name);
    if (format == photo::FileFormat::Jpeg) jpeg_stems.insert(stem_of(name));
    if (format == photo::FileFormat::Heif) ++heif_of_stem[stem_of(name)];
  }
  std::vector<fs::path> names;
  names.reserve(photos.size());
  for (const fs::path& photo : photos) {
    const std::string name = photo.filename().string();
    if (photo::format_of_name(name) != photo::FileFormat::Heif) {
      names.emplace_back(name);
      continue;
    }
    const std::string stem = stem_of(name);
    const bool shared = jpeg_stems.count(stem) != 0 || heif_of_stem[stem] > 1;
    names.emplace_back((shared ? name : stem) + ".jpg");
  }
  return names;
}

std::unique_ptr<layout::ProcessorChain> assemble_chain(const settings::Config& config,
                                                       layout::LayoutRegistry& registry) {
  return assemble_chain(config, registry, config.get_layout_type());
}

std::unique_ptr<layout::ProcessorChain> assemble_chain(const settings::Config& config, layout::LayoutRegistry& registry,
                                                       const std::string& type) {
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

std::string pace_text(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t total) {
  if (done < 2) return {};
  const double per_photo = std::chrono::duration<double>(elapsed).count() / double(done);
  const auto left = static_cast<long long>(std::llround(per_photo * double(total > done ? total - done : 0)));
  const std::string clock = left >= 3600 ? fmt::format("{}:{:02}:{:02}", left / 3600, left / 60 % 60, left % 60)
                                         : fmt::format("{:02}:{:02}", left / 60, left % 60);
  return fmt::format("  {:.2f} s/张  剩余 {}", per_photo, clock);
}

ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool terminal, std::function<Clock::time_point()> now)
    : m_out(out), m_total(total), m_terminal(terminal), m_now(std::move(now)), m_start(m_now()) {
  draw();
}

void ProgressBar::advance() {
  if (m_done < m_total) ++m_done;
  draw();
}

void ProgressBar::print_line(const std::string& line) {
  m_out << line << "\n" << std::flush;
  m_drawn = 0;
}

void ProgressBar::print_notice(const std::string& line) {
  if (m_terminal) m_out << "\n";
  print_line(line);
}

void ProgressBar::finish() {
  if (m_terminal) m_out << "\n" << std::flush;
}

void ProgressBar::draw() {
  std::string bar = fmt::format("{} {}/{}", progress_bar(m_done, m_total), m_done, m_total);
  // The photo at work can take seconds, so the bar is shown before it starts.
  if (m_terminal) {
    bar += pace_text(m_now() - m_start, m_done, m_total);
    const std::size_t drawn = bar.size();
    // Only the digits change length once the pace shows, so bytes measure it.
    if (drawn < m_drawn) bar.append(m_drawn - drawn, ' ');
    m_drawn = drawn;
    m_out << "\r" << bar << std::flush;
  } else {
    m_out << bar << "\n" << std::flush;
  }
}


std::vector<fs::path> photos_of_input_folder(const settings::Config& config, std::ostream& out) {
  const std::string input_dir = config.get_input_dir();
  std::vector<fs::path> photos = get_file_list(input_dir);
  refuse_same_folder(output_dir_of(config), input_dir, out);
  return photos;
}

fs::path absolute_of(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

std::string counts_line(const RunTotals& totals, const fs::path& output_dir) {
  std::string line = fmt::format("共 {} 张：成功 {} 张，失败 {} 张，用时 {:.1f} 秒；输出：{}", totals.photos,
                                 totals.framed, totals.failed, totals.seconds,
                                 utf8::printable(absolute_of(output_dir).string()));
  if (totals.failed > 0) {
    line += "；错误见 ";
    line += utf8::printable(absolute_of(fs::path("logs") / "error.log").string());
  }
  return line;
}

RunTotals frame_photos(settings::Config& config, layout::LayoutRegistry& registry, const std::vector<fs::path>& photos,
                       std::ostream& out, const BatchOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::string> output_dir = output_dir_of(config);
  // Only a run that was killed leaves temporaries, and nothing else removes
  // them; those of a run still at work beside this one stay. A folder that
  // cannot be cleaned does not stop the run.
  if (output_dir) {
    try {
      remove_stale_temporaries(*output_dir);
    } catch (const std::exception& e) {
      logging::get("root")->warn("{}", utf8::printable(message_of(e)));
    }
  }
  out << fmt::format("当前共有 {} 张图片待处理\n", photos.size()) << std::flush;

  const std::unique_ptr<layout::ProcessorChain> chain = assemble_chain(config, registry);
  // Started at the first photo and ended with the run, whatever ends it.
  photo::ExifSession exif({photo::EXIFTOOL_PATH, config.get_exiftool_timeout()});
  const RunSettings run{chain->reads_picture_once() ? photo::SourceReads::Once : photo::SourceReads::Many, exif,
                        config.get_max_megapixels(), config.get_output_long_edge(),
                        frames_in_proportion(*chain)};

  // Two photos of one output name would be written to one file, the second
  // over the first; the first keeps it.
  const std::vector<fs::path> names = output_names(photos);
  std::vector<std::optional<std::string>> refusals(photos.size());
  {
    std::map<fs::path, std::size_t> first_of_name;
    for (std::size_t place = 0; place < photos.size(); ++place) {
      const auto [first, fresh] = first_of_name.emplace(names[place], place);
      if (fresh) continue;
      refusals[place] = fmt::format("{}: would overwrite the output {} of {}", photos[place].string(),
                                    (fs::path(output_dir.value_or("")) / names[place]).string(),
                                    photos[first->second].string());
    }
  }

  const std::function<bool()> stopped = options.stopped ? options.stopped : [] { return false; };
  std::ostream& failures = options.failures != nullptr ? *options.failures : out;
  ProgressBar bar(out, photos.size(), options.terminal);
  RunTotals totals;
  totals.photos = photos.size();
  bool wrote = false;
  std::exception_ptr stop;
  const FramePhoto frame = [&](std::size_t place, const Beside* beside) {
    if (refusals[place]) {
      // Its turn is passed on, or the photo after it would wait for it.
      if (beside != nullptr) OpeningTurns::Turn turn(beside->turns, beside->place);
      Attempt refused;
      refused.failure = std::make_exception_ptr(Error(*refusals[place]));
      logging::log_failure("root", Error(*refusals[place]));
      return refused;
    }
    return attempt_photo(photos[place], names[place], *chain, config, run, beside);
  };
  const ShowPhoto show = [&](std::size_t place, const Attempt& attempt) {
    const fs::path& photo = photos[place];
    // A photo cut short by the stop is neither framed nor failed.
    if (attempt.again || (attempt.failure && stopped())) return;
    const std::string name = utf8::printable(photo.string());
    if (!attempt.damage.empty()) bar.print_notice("警告：文件：" + name + " 的图像数据有损坏，已按读出的内容处理");
    if (attempt.exif_left_out && !attempt.failure) {
      bar.print_notice("警告：文件：" + name + " 的位置信息无法安全去除，输出不含 EXIF");
    }
    if (attempt.failure) {
      if (&failures == &out) {
        bar.print_line("\nError: 文件：" + name + " 处理失败，请检查日志");
      } else {
        failures << "Error: 文件：" << name << " 处理失败，请检查日志\n" << std::flush;
      }
      ++totals.failed;
    } else {
      ++totals.framed;
    }
    bar.advance();
    if (options.photo_done) {
      PhotoOutcome outcome{photo, fs::path(output_dir.value_or("")) / names[place], !attempt.failure, {},
                           attempt.seconds};
      if (attempt.failure) {
        try {
          std::rethrow_exception(attempt.failure);
        } catch (const std::exception& e) {
          outcome.error = message_of(e);
        } catch (...) {
          outcome.error = "unknown failure";
        }
      }
      options.photo_done(outcome);
    }
  };
  if (options.debug || !options.two_at_a_time) {
    // A debug run stops at its first failure with no later photo's output
    // written, which a photo framed beside it would already have done.
    for (std::size_t place = 0; place < photos.size() && !stopped(); ++place) {
      const Attempt attempt = frame(place, nullptr);
      wrote = wrote || attempt.wrote;
      if (attempt.failure && options.debug) {
        stop = attempt.failure;
        break;
      }
      show(place, attempt);
    }
  } else {
    frame_two_at_a_time(photos, frame, show, registry.resources(), stopped, wrote);
  }
  if (!stop) bar.finish();
  totals.interrupted = stopped();

  // The photos were left to the system to write out, as one flush for the
  // whole file system costs less than one per photo; the outputs written
  // before a failure that stops a debug run are flushed too.
  if (wrote && output_dir) {
    try {
      flush_file_system(*output_dir);
    } catch (const std::exception& e) {
      logging::log_failure("root", e);
    }
  }
  if (stop) std::rethrow_exception(stop);
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return totals;
}

State processing(settings::Config& config, layout::LayoutRegistry& registry, std::istream& in, std::ostream& out,
                 BatchOptions options) {
  // Checked at start-up too; a font or logo may have gone since.
  try {
    config.check();
  } catch (const Error& e) {
    out << "Error: " << utf8::printable(e.what()) << "\n" << std::flush;
    throw;
  }
  const std::vector<fs::path> photos = photos_of_input_folder(config, out);
  const RunTotals totals = frame_photos(config, registry, photos, out, options);

  out << counts_line(totals, config.get_output_dir()) << "\n" << CLOSING_QUESTION << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) throw InputEnded();
  if (options.debug) return State::Exit;
  return answer == "x" || answer == "X" ? State::Exit : State::Menu;
}

}  // namespace vellora::app
