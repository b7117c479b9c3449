#include "app/batch.h"

#include "frame/frame.h"
#include "layout/registry.h"
#include "lang/messages.h"
#include "layout/resources.h"
#include "photo/decoder_notices.h"
#include "photo/exif.h"
#include "photo/image_container.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <vips/vips8>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// Writing into the input folder would replace each photo with its framed
// copy, so a run whose output folder is the input folder, under whatever
// spelling (relative, through a link), does not start. An output folder that
// does not exist yet cannot be the input folder, which was just listed.
void refuse_same_folder(const std::string& output_dir, const std::string& input_dir, std::ostream& out) {
  std::error_code ec;
  if (!fs::exists(output_dir, ec) || !fs::equivalent(input_dir, output_dir, ec)) return;
  const std::string folder = fs::weakly_canonical(input_dir, ec).string();
  out << lang::trf("输出文件夹与输入文件夹相同，已停止处理：{}", utf8::printable(folder)) << "\n";
  throw Error(fmt::format("output folder {} is the input folder {} ({}); no photo was processed", output_dir, input_dir,
                          folder));
}

// Lets the photos in flight be opened one at a time, in listing order, so
// that the run's exiftool reads their tags in the order one photo at a time
// gives, and whatever it logs on the way (a restart, say) goes with the
// same photo as then.
class OpeningTurns {
public:
  // Waits for the turn of the photo at `place` and holds it until it is
  // released or ends, whichever comes first, however its photo's framing
  // ends.
  class Turn {
  public:
    Turn(OpeningTurns& turns, std::size_t place) : m_turns(turns), m_place(place) {
      std::unique_lock lock(turns.m_mutex);
      turns.m_changed.wait(lock, [&] { return turns.m_next == place; });
    }
    ~Turn() { release(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Hands the turn on to the photo after it; once only.
    void release() {
      if (!m_held) return;
      m_held = false;
      {
        std::lock_guard lock(m_turns.m_mutex);
        m_turns.m_next = m_place + 1;
      }
      m_turns.m_changed.notify_all();
    }

  private:
    OpeningTurns& m_turns;
    std::size_t m_place;
    bool m_held = true;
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

// What framing a photo came to.
struct Attempt {
  // The image library's warnings heard while the photo was read, of a photo
  // that was framed.
  std::vector<std::string> warnings;
  // The decoders' reports of damaged data among them, once the attempt is
  // settled.
  std::vector<std::string> damage;
  // The failure of a photo that was not.
  std::exception_ptr failure;
  // Whether the photo's output was written.
  bool wrote = false;
  // Whether its output carries no EXIF block, as its GPS data could not be
  // taken out safely.
  bool exif_left_out = false;
  // Framed beside another photo: whether it must be framed again alone to
  // be told of exactly as it is alone. Such an attempt is not settled.
  bool again = false;
  // The thread it was framed on.
  std::thread::id thread = std::this_thread::get_id();
  // Wall time from opening the photo to its saved file, or to its failure.
  double seconds = 0;
};

// Logs the record of `attempt`'s outcome, as one photo at a time gives it:
// the failure's ERROR, or the damage WARNING of a photo framed as decoded.
void settle(const fs::path& photo, Attempt& attempt) {
  attempt.again = false;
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
    return;
  }
  for (std::string& warning : attempt.warnings) {
    if (photo::is_damage_report(warning)) attempt.damage.push_back(std::move(warning));
  }
  attempt.warnings.clear();
  if (!attempt.damage.empty()) {
    std::string reports;
    for (const std::string& report : attempt.damage) reports += (reports.empty() ? "" : "; ") + report;
    logging::get("root")->warn("{}: the image data is damaged; framed as decoded ({})", name, utf8::printable(reports));
  }
}

// What the photos of one run share: the engine, the run's one exiftool,
// the photos with their output names, and the refusals of those whose name
// an earlier photo took.
struct Run {
  const frame::Framer& framer;
  photo::ExifSession& exif;
  const std::vector<fs::path>& photos;
  const std::vector<fs::path>& names;
  const std::vector<std::optional<std::string>>& refusals;
  const std::function<void(std::size_t)>& photo_begun;
};

// Frames the photo at `place` and, unless it comes back `again`, settles
// it. Given `beside`, the photo is framed beside another one and holds
// `turn`, its turn to be opened, which it hands on once it is opened: both
// log into holds of their own, the image library's worker threads into
// `beside`'s strays. Then what the library says cannot be told apart
// between the two: its warnings reach every photo's DecoderNotices, its
// worker threads' records belong to neither, and its error buffer is shared.
// So the photo is decoded strictly (a decoder's warning fails it), and when
// the library had a part in its failure, or anything of the library's was
// heard while it was framed that might have been its own, it comes back
// `again`, unlogged, to be framed alone. A failure that this program alone
// worded (its file's blocks, its tags, the size limit, a refusal) stands, so
// an exiftool that passed its time limit is never waited for twice.
Attempt attempt_photo(const Run& run, std::size_t place, const Beside* beside, OpeningTurns::Turn* turn) {
  const fs::path& photo = run.photos[place];
  Attempt attempt;
  bool opened = false;
  bool library_part = true;
  std::size_t strays_before = 0;
  std::optional<photo::StrictDecoding> strict;
  const auto started = std::chrono::steady_clock::now();
  try {
    if (run.photo_begun) run.photo_begun(place);
    if (run.refusals[place]) {
      logging::log_failure("root", Error(*run.refusals[place]));
      attempt.failure = std::make_exception_ptr(Error(*run.refusals[place]));
      return attempt;
    }
    // Whatever an earlier photo left in libvips' error buffer would else
    // open the text of this photo's failure.
    vips_error_clear();
    if (beside != nullptr) {
      strict.emplace();
      strays_before = beside->strays.count();
    }
    frame::Steps steps;
    steps.opened = [turn] {
      if (turn != nullptr) turn->release();
    };
    steps.accepted = [&opened] { opened = true; };
    frame::Framed framed = run.framer.frame_into_output(run.exif, photo, run.names[place], steps);
    attempt.wrote = true;
    attempt.warnings = std::move(framed.warnings);
    attempt.exif_left_out = framed.exif_left_out;
  } catch (const std::exception& e) {
    attempt.failure = std::current_exception();
    library_part = opened || dynamic_cast<const photo::PictureError*>(&e) != nullptr;
  } catch (...) {
    attempt.failure = std::current_exception();
  }
  attempt.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (beside != nullptr) {
    const bool heard = beside->strays.count() != strays_before || !attempt.warnings.empty();
    attempt.again = attempt.failure ? library_part : heard;
    if (attempt.again) return attempt;
  }
  settle(photo, attempt);
  return attempt;
}

// Frames the photo at `place` in the list, beside another one (holding its
// turn) or alone.
using FramePhoto = std::function<Attempt(std::size_t place, const Beside* beside, OpeningTurns::Turn* turn)>;
using ShowPhoto = std::function<void(std::size_t place, const Attempt& attempt)>;

// Frames the photos two at a time, each on a thread of its own, and shows
// each photo's attempt in listing order, its held records written just
// before. A photo that comes back `again` is framed again on this thread
// once the photo beside it is done, alone, its records straight to the
// sinks, as a run of one photo at a time frames it; the logos that attempts
// coming back decoded are forgotten first (see below). Once the run is
// stopped, a photo that comes back `again` is not framed again: it counts as
// framed when its output was written, and is cut short otherwise. Sets `wrote` when an output was written, by any attempt.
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
                                    // The photo's turn is its own from here on, handed on
                                    // however its framing ends, so that the photo after it
                                    // never waits for ever.
                                    OpeningTurns::Turn turn(beside.turns, beside.place);
                                    const logging::RouteScope held(logging::Route::into(*records));
                                    Attempt attempt = frame(beside.place, &beside, &turn);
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
      if (attempt.wrote) {
        // Its output is there, so it counts as framed. Its picture was
        // decoded strictly, so whatever the library said while it was framed
        // was not of its own data.
        current.records->release();
        attempt.warnings.clear();
        settle(photos[place], attempt);
      }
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
      attempt = frame(place, nullptr, nullptr);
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

std::vector<fs::path> photos_of_input_folder(const settings::Config& config, std::ostream& out) {
  const std::string input_dir = config.get_input_dir();
  std::vector<fs::path> photos = get_file_list(input_dir);
  refuse_same_folder(config.get_output_dir(), input_dir, out);
  return photos;
}

RunTotals frame_photos(settings::Config& config, layout::LayoutRegistry& registry, const std::vector<fs::path>& photos,
                       std::ostream& out, const BatchOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  // What every photo is framed with, read before any is touched.
  const frame::Framer framer(config, registry);
  const std::string output_dir = config.get_output_dir();
  // Only a run that was killed leaves temporaries, and nothing else removes
  // them; those of a run still at work beside this one stay. A folder that
  // cannot be cleaned does not stop the run.
  try {
    remove_stale_temporaries(output_dir);
  } catch (const std::exception& e) {
    logging::get("root")->warn("{}", utf8::printable(message_of(e)));
  }
  out << lang::trnf("当前共有 {} 张图片待处理", "当前共有 {} 张图片待处理", photos.size(), photos.size()) << "\n"
      << std::flush;

  // Started at the first photo and ended with the run, whatever ends it.
  photo::ExifSession exif({photo::EXIFTOOL_PATH, config.get_exiftool_timeout()});

  // Two photos of one output name would be written to one file, the second
  // over the first; the first keeps it.
  const std::vector<fs::path> names = frame::output_names(photos);
  std::vector<std::optional<std::string>> refusals(photos.size());
  {
    std::map<fs::path, std::size_t> first_of_name;
    for (std::size_t place = 0; place < photos.size(); ++place) {
      const auto [first, fresh] = first_of_name.emplace(names[place], place);
      if (fresh) continue;
      refusals[place] = fmt::format("{}: would overwrite the output {} of {}", photos[place].string(),
                                    (fs::path(output_dir) / names[place]).string(), photos[first->second].string());
    }
  }

  const std::function<bool()> stopped = options.stopped ? options.stopped : [] { return false; };
  std::ostream& failures = options.failures != nullptr ? *options.failures : out;
  ProgressBar bar(out, photos.size(), options.terminal);
  RunTotals totals;
  totals.photos = photos.size();
  bool wrote = false;
  std::exception_ptr stop;
  const Run run{framer, exif, photos, names, refusals, options.photo_begun};
  const FramePhoto frame = [&run](std::size_t place, const Beside* beside, OpeningTurns::Turn* turn) {
    return attempt_photo(run, place, beside, turn);
  };
  const ShowPhoto show = [&](std::size_t place, const Attempt& attempt) {
    const fs::path& photo = photos[place];
    // A photo cut short by the stop is neither framed nor failed.
    if (attempt.again || (attempt.failure && stopped())) return;
    const std::string name = utf8::printable(photo.string());
    if (!attempt.damage.empty()) bar.print_notice(lang::trf("警告：文件：{} 的图像数据有损坏，已按读出的内容处理", name));
    if (attempt.exif_left_out && !attempt.failure) {
      bar.print_notice(lang::trf("警告：文件：{} 的位置信息无法安全去除，输出不含 EXIF", name));
    }
    if (attempt.failure) {
      const std::string line = "Error: " + lang::trf("文件：{} 处理失败，请检查日志", name);
      if (&failures == &out) {
        bar.print_line("\n" + line);
      } else {
        failures << line << "\n" << std::flush;
      }
      ++totals.failed;
    } else {
      ++totals.framed;
    }
    bar.advance();
    if (options.photo_done) {
      PhotoOutcome outcome{photo, fs::path(output_dir) / names[place], !attempt.failure, {}, attempt.seconds};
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
      const Attempt attempt = frame(place, nullptr, nullptr);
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
  if (wrote) {
    try {
      flush_file_system(output_dir);
    } catch (const std::exception& e) {
      logging::log_failure("root", e);
    }
  }
  if (stop) std::rethrow_exception(stop);
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return totals;
}

}  // namespace vellora::app
