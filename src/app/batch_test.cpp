#include "app/batch.h"

#include "app/init.h"
#include "app/main_loop.h"

#include "lang/messages.h"
#include "layout/registry.h"
#include "settings/config.h"
#include "support/config_sample.h"
#include "support/e2e_support.h"
#include "support/heif_photos.h"
#include "support/test_log.h"
#include "support/test_photos.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using layout::LayoutRegistry;
using layout::ProcessorComponent;
using vellora::testing::LogRecord;
using vellora::testing::replaced;
using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;
using vips::VImage;

// The sample settings with the input and output folders inside a fresh
// folder, and the registry over them.
class Batch : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_dir / "input");
    load(SAMPLE_CONFIG);
  }

  // Loads `text` with its folders and its logos (small pictures) in the
  // folder, and hands the choices over as the start does.
  void load(std::string text) {
    text = replaced(text, "input_dir: ./input", "input_dir: " + (m_dir / "input").string());
    text = replaced(text, "output_dir: ./output", "output_dir: " + (m_dir / "output").string());
    fs::create_directories(m_dir / "logos");
    for (const std::string logo : {"nikon", "empty", "sony", "sony2", "default"}) {
      const fs::path path = m_dir / "logos" / (logo + ".png");
      if (!fs::exists(path)) vellora::testing::position_image(40, 40).pngsave(path.c_str());
      text = replaced(text, "./logos/" + logo + ".png", path.string());
    }
    write_text(m_dir / "config.yaml", text);
    m_registry.reset();
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
    m_registry = std::make_unique<LayoutRegistry>(*m_config);
    hand_over_choices(*m_config, *m_registry);
  }

  TempDir m_dir;
  std::unique_ptr<settings::Config> m_config;
  std::unique_ptr<LayoutRegistry> m_registry;
};

// The settings are checked again before each run of the menus: a file may
// have gone since the start.
TEST_F(Batch, ABadSettingStopsTheRunBeforeItStartsAndIsShown) {
  const std::string font = (m_dir / "font.ttf").string();
  fs::copy_file(vellora::testing::REGULAR_FONT, font);
  struct Case {
    std::string from;
    std::string to;
    std::function<void()> after_load;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  white_margin:\n    enable: true\n", "  white_margin:\n", [] {},
       "settings key 'global.white_margin.enable' is missing in " + (m_dir / "config.yaml").string()},
      {std::string("  font: ") + vellora::testing::REGULAR_FONT, "  font: " + font, [&] { fs::remove(font); },
       "settings key 'base.font' must be a readable file, found '" + font +
           "', which cannot be opened: No such file or directory"},
  };
  vellora::testing::write_bytes(m_dir / "input" / "a.jpg", "not a photo");
  for (const Case& c : cases) {
    load(replaced(SAMPLE_CONFIG, c.from, c.to));
    c.after_load();
    std::istringstream in("r\n");
    std::ostringstream out;
    vellora::testing::LogCapture log;
    try {
      processing(*m_config, *m_registry, in, out);
      ADD_FAILURE() << "the run went on";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(out.str(), "Error: " + c.message + "\n");
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(fs::exists(m_dir / "output"));
  }
}

TEST_F(Batch, FailureInTheChainNamesThePhoto) {
  // The caption bar's text under a photo 12 pixels high would be 0 pixels high.
  load(replaced(SAMPLE_CONFIG, "type: watermark_left_logo", "type: simple"));
  const fs::path photo = m_dir / "input" / "a.jpg";
  vellora::testing::position_image(40, 12).jpegsave(photo.c_str());
  std::istringstream in("r\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  EXPECT_EQ(processing(*m_config, *m_registry, in, out), State::Menu);
  std::vector<LogRecord> records = log.records();
  // The photo lacks a focal length, which is noted at a lower level.
  std::erase_if(records, [](const LogRecord& r) { return r.level != "ERROR"; });
  ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(log.records());
  EXPECT_EQ(records[0].message, "Error: " + photo.string() +
                                    ": a 40 x 12 picture is too low for a caption bar: its text would be 0 pixels high");
  EXPECT_NE(out.str().find("\nError: 文件：" + photo.string() + " 处理失败，请检查日志\n"), std::string::npos)
      << out.str();
  EXPECT_FALSE(fs::exists(m_dir / "output" / "a.jpg"));
}

TEST_F(Batch, InEnglishTheRunsLinesAndItsQuestionAreEnglish) {
  const lang::LanguageScope scope(lang::Language::English);
  const fs::path bad = m_dir / "input" / "x.jpg";
  write_text(bad, "not a photo");
  std::istringstream in("x\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  EXPECT_EQ(processing(*m_config, *m_registry, in, out, BatchOptions{false, false}), State::Exit);
  const std::string shown = std::regex_replace(out.str(), std::regex(R"(in \d+\.\d s;)"), "in T s;");
  EXPECT_EQ(shown, "1 photo to frame\n"
                   "[------------------------------] 0/1\n"
                   "\nError: " + bad.string() + " could not be framed, see the logs\n"
                   "[##############################] 1/1\n"
                   "1 photo: 0 framed, 1 failed, in T s; output folder: " + (m_dir / "output").string() +
                   "; errors in " + (fs::current_path() / "logs" / "error.log").string() + "\n"
                   "Done, the photos are in the output folder. Type 【r】 to return to the root menu, 【x】 to quit\n");
}

TEST_F(Batch, DebugPassesTheFirstFailureOnAndExitsAfterTheQuestion) {
  const fs::path bad = m_dir / "input" / "x.jpg";
  write_text(bad, "not a photo");
  std::istringstream in("r\n");
  std::ostringstream out;
  vellora::testing::LogCapture log;
  try {
    processing(*m_config, *m_registry, in, out, BatchOptions{false, true});
    FAIL() << "the failure was swallowed";
  } catch (const Error& e) {
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, std::string("Error: ") + e.what());
    EXPECT_EQ(std::string(e.what()).rfind(bad.string() + ": ", 0), 0u) << e.what();
  }
  // Neither a failure line nor the question.
  EXPECT_EQ(out.str(), "当前共有 1 张图片待处理\n[------------------------------] 0/1\n");

  fs::remove(bad);
  for (bool debug : {false, true}) {
    std::istringstream answer("r\n");
    std::ostringstream question;
    EXPECT_EQ(processing(*m_config, *m_registry, answer, question, BatchOptions{false, debug}),
              debug ? State::Exit : State::Menu);
  }
}

// The bar's line for `done` of `total` photos, as a console that is no
// terminal shows it.
std::string bar_line(std::size_t done, std::size_t total) {
  const std::size_t filled = done * 30 / total;
  return "[" + std::string(filled, '#') + std::string(30 - filled, '-') + "] " + std::to_string(done) + "/" +
         std::to_string(total) + "\n";
}

// A photo as a camera writes it: tagged, and turned a quarter when `turned`.
void save_tagged_photo(const fs::path& path, bool turned = false) {
  vellora::testing::position_image(300, 200).jpegsave(path.c_str());
  std::vector<std::string> tags = {"-Make=NIKON CORPORATION",
                                   "-Model=Z 6_2",
                                   "-FNumber=1.8",
                                   "-ExposureTime=1/250",
                                   "-ISO=100",
                                   "-FocalLength=50",
                                   "-DateTimeOriginal=2023:01:01 12:00:00"};
  if (turned) tags.push_back("-Orientation#=6");
  vellora::testing::exiftool_write(path, tags);
}

// What a run showed, logged and wrote.
struct RunSeen {
  std::string console;
  std::vector<LogRecord> records;
  std::map<std::string, std::string> outputs;  // file name to bytes
};

class BatchSides : public Batch {
protected:
  // A run in a program just started: no output folder, no logo decoded.
  RunSeen run(BatchOptions options) {
    fs::remove_all(m_dir / "output");
    m_registry = std::make_unique<LayoutRegistry>(*m_config);
    std::istringstream in("r\n");
    std::ostringstream out;
    RunSeen seen;
    {
      vellora::testing::LogCapture log;
      try {
        EXPECT_EQ(processing(*m_config, *m_registry, in, out, options), State::Menu);
      } catch (const Error&) {
        // A debug run passes its failure on; its record tells of it.
      }
      seen.records = log.records();
    }
    seen.console = vellora::testing::timeless(out.str());
    if (fs::exists(m_dir / "output")) {
      for (const auto& entry : fs::directory_iterator(m_dir / "output")) {
        seen.outputs[entry.path().filename().string()] = vellora::testing::read_bytes(entry.path());
      }
    }
    return seen;
  }

  // The photos' paths in the order the input folder lists them, once files
  // of these names exist; the tests give each its part by that order.
  std::vector<fs::path> listed(const std::vector<std::string>& names) {
    for (const std::string& name : names) write_text(m_dir / "input" / name, "");
    return get_file_list(m_dir / "input");
  }
};

// The records naming `photo`, in order, each as "LEVEL message".
std::vector<std::string> records_naming(const std::vector<LogRecord>& records, const fs::path& photo) {
  std::vector<std::string> found;
  for (const LogRecord& r : records) {
    if (r.message.find(photo.filename().string()) != std::string::npos) found.push_back(r.level + " " + r.message);
  }
  return found;
}

// A run's records but the image library's DEBUG ones, in order: one photo
// at a time gives these in the same order every time.
std::vector<LogRecord> without_library_debug(std::vector<LogRecord> records) {
  std::erase_if(records, [](const LogRecord& r) { return r.level == "DEBUG" && r.message.starts_with("VIPS: "); });
  return records;
}

// The image library's DEBUG records of a run, sorted, its "error in tile"
// summaries left out: one photo at a time, its threads decide their order
// and how many tiles fail before a read stops.
std::vector<std::string> library_debug(const std::vector<LogRecord>& records) {
  std::vector<std::string> found;
  for (const LogRecord& r : records) {
    if (r.level == "DEBUG" && r.message.starts_with("VIPS: ") && !r.message.starts_with("VIPS: error in tile")) {
      found.push_back(r.message);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The files of `two` are those of `one`, byte for byte; returns their names.
std::set<std::string> expect_same_outputs(const RunSeen& one, const RunSeen& two) {
  std::set<std::string> written;
  for (const auto& [name, bytes] : two.outputs) {
    written.insert(name);
    EXPECT_TRUE(one.outputs.count(name) && one.outputs.at(name) == bytes) << name;
  }
  EXPECT_EQ(one.outputs.size(), written.size());
  return written;
}

using vellora::testing::QUESTION;

// The counts line of a run in this program: the logs under the working
// directory, the output folder where the settings put it.
std::string counts(const fs::path& output, std::size_t photos, std::size_t failed) {
  return vellora::testing::counts(fs::current_path(), photos, failed, output.string());
}

TEST_F(BatchSides, TwoAtATimeShowsLogsAndWritesWhatOneAtATimeDoes) {
  const std::vector<fs::path> photos = listed({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.png"});
  std::vector<fs::path> jpegs;
  fs::path damaged_png;
  for (const fs::path& photo : photos) {
    if (photo.extension() == ".png") {
      damaged_png = photo;
    } else {
      jpegs.push_back(photo);
    }
  }
  // By listing order among the JPEGs: a photo, a garbled photo, a text file,
  // a turned photo, a photo; the PNG's picture data breaks while decoding.
  save_tagged_photo(jpegs[0]);
  save_tagged_photo(jpegs[1]);
  vellora::testing::garble_jpeg(jpegs[1]);
  write_text(jpegs[2], "not a photo\n");
  save_tagged_photo(jpegs[3], true);
  save_tagged_photo(jpegs[4]);
  vellora::testing::position_image(300, 200).pngsave(damaged_png.c_str());
  vellora::testing::damage_png(damaged_png);

  const RunSeen one = run(BatchOptions{false, false, false});
  const RunSeen two = run(BatchOptions{false, false, true});

  std::string console = "当前共有 6 张图片待处理\n" + bar_line(0, 6);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (photos[i] == jpegs[1])
      console += "警告：文件：" + jpegs[1].string() + " 的图像数据有损坏，已按读出的内容处理\n";
    if (photos[i] == jpegs[2] || photos[i] == damaged_png) {
      console += "\nError: 文件：" + photos[i].string() + " 处理失败，请检查日志\n";
    }
    console += bar_line(i + 1, 6);
  }
  console += counts(m_dir / "output", 6, 2) + QUESTION;
  EXPECT_EQ(one.console, console);
  EXPECT_EQ(two.console, console);

  // The same records: the photos' notes and outcomes in the same order, and
  // the library's own.
  EXPECT_EQ(without_library_debug(two.records), without_library_debug(one.records));
  EXPECT_EQ(library_debug(two.records), library_debug(one.records));
  // The damage is told of once, of the garbled photo only.
  EXPECT_EQ(records_naming(two.records, jpegs[1]),
            std::vector<std::string>{"WARNING " + jpegs[1].string() +
                                     ": the image data is damaged; framed as decoded (VipsJpeg: Corrupt JPEG data: "
                                     "premature end of data segment)"});
  EXPECT_EQ(records_naming(two.records, jpegs[2]),
            std::vector<std::string>{"ERROR Error: " + jpegs[2].string() + ": not a JPEG or PNG image"});
  const std::vector<std::string> png_records = records_naming(two.records, damaged_png);
  ASSERT_EQ(png_records.size(), 1u);
  EXPECT_EQ(png_records[0].rfind("ERROR Error: cannot read " + damaged_png.string() + ": ", 0), 0u) << png_records[0];
  for (const fs::path& photo : {jpegs[0], jpegs[3], jpegs[4]}) {
    EXPECT_EQ(records_naming(two.records, photo), std::vector<std::string>{}) << photo;
  }

  EXPECT_EQ(expect_same_outputs(one, two), (std::set<std::string>{jpegs[0].filename(), jpegs[1].filename(),
                                                                  jpegs[3].filename(), jpegs[4].filename()}));
}

TEST_F(BatchSides, HeifPhotosAreFramedUprightIntoJpegsAndABrokenOneFailsInTheDecodersWords) {
  const std::vector<fs::path> photos =
      listed({"IMG_1.HEIC", "IMG_1.JPG", "IMG_2.heic", "IMG_3.avif", "bad.heic", "upright.jpg"});
  const fs::path input = m_dir / "input";
  // Turned a quarter clockwise by its boxes; its EXIF block says the other way.
  vellora::testing::write_heif_pictures(input / "IMG_1.HEIC", {{vellora::testing::quarters_image(64, 48), 6}});
  vellora::testing::exiftool_write(input / "IMG_1.HEIC", {"-Orientation#=8", "-Make=NIKON CORPORATION", "-Model=Z 6_2"});
  save_tagged_photo(input / "IMG_1.JPG");
  // The same photo stored upright, with the same texts.
  vellora::testing::quarters_image(64, 48).rot90().jpegsave((input / "upright.jpg").c_str(),
                                                             VImage::option()->set("Q", 95));
  vellora::testing::exiftool_write(input / "upright.jpg", {"-Make=NIKON CORPORATION", "-Model=Z 6_2"});
  // Colour codes alone, which the decoder notes that it ignores.
  vellora::testing::write_heif_pictures(input / "IMG_2.heic", {{vellora::testing::quarters_image(64, 48), 1, true}});
  vellora::testing::quarters_image(64, 48).heifsave((input / "IMG_3.avif").c_str(),
                                                     VImage::option()->set("compression", "av1"));
  write_text(input / "bad.heic", "not a photo\n");

  const RunSeen one = run(BatchOptions{false, false, false});
  const RunSeen two = run(BatchOptions{false, false, true});
  std::string console = "当前共有 6 张图片待处理\n" + bar_line(0, 6);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (photos[i].filename() == "bad.heic") console += "\nError: 文件：" + photos[i].string() + " 处理失败，请检查日志\n";
    console += bar_line(i + 1, 6);
  }
  console += counts(m_dir / "output", 6, 1) + QUESTION;
  EXPECT_EQ(one.console, console);
  EXPECT_EQ(two.console, console);
  EXPECT_EQ(without_library_debug(two.records), without_library_debug(one.records));
  EXPECT_EQ(records_naming(two.records, input / "bad.heic"),
            std::vector<std::string>{"ERROR Error: " + (input / "bad.heic").string() +
                                     ": heif: Invalid input: No 'ftyp' box (2.102)"});
  for (const LogRecord& record : two.records) {
    EXPECT_EQ(record.message.find("nclx"), std::string::npos) << record.message;
    EXPECT_NE(record.level, "WARNING") << record.message;
  }
  EXPECT_EQ(expect_same_outputs(one, two),
            (std::set<std::string>{"IMG_1.HEIC.jpg", "IMG_1.JPG", "IMG_2.jpg", "IMG_3.jpg", "upright.jpg"}));

  // Framed as the same photo stored upright is, the bar under it, and
  // stored so: its block says no turn.
  const fs::path framed = m_dir / "output" / "IMG_1.HEIC.jpg";
  const fs::path twin = m_dir / "output" / "upright.jpg";
  write_text(framed, two.outputs.at("IMG_1.HEIC.jpg"));
  write_text(twin, two.outputs.at("upright.jpg"));
  VImage picture = VImage::new_from_file(framed.c_str());
  VImage expected = VImage::new_from_file(twin.c_str());
  EXPECT_EQ(std::string(picture.get_string("vips-loader")), "jpegload");
  ASSERT_EQ(picture.width(), expected.width());
  ASSERT_EQ(picture.height(), expected.height());
  EXPECT_GT(picture.height(), 64);
  EXPECT_LT(picture.width(), 64);
  EXPECT_LT((picture - expected).abs().max(), 60);
  EXPECT_EQ(process::run(photo::EXIFTOOL_PATH, {"-s3", "-n", "-Orientation", framed.string()}).output, "1\n");
}

TEST_F(BatchSides, AHeifPhotoWhoseOutputNameAJpegTakesIsRefused) {
  // A JPEG named as the HEIF photo's output would be.
  const fs::path heif = m_dir / "input" / "a.heic";
  const fs::path jpeg = m_dir / "input" / "a.heic.jpg";
  vellora::testing::quarters_image(64, 48).heifsave(heif.c_str());
  vellora::testing::position_image(64, 48).jpegsave(jpeg.c_str());
  // With a JPEG of its stem, the HEIF photo keeps its ending in its output name.
  const fs::path stem_jpeg = m_dir / "input" / "a.jpg";
  vellora::testing::position_image(64, 48).jpegsave(stem_jpeg.c_str());
  const std::vector<fs::path> photos{jpeg, heif, stem_jpeg};
  std::ostringstream out;
  vellora::testing::LogCapture log;
  frame_photos(*m_config, *m_registry, photos, out, BatchOptions{false, false, false});
  std::vector<LogRecord> errors = log.records();
  std::erase_if(errors, [](const LogRecord& r) { return r.level != "ERROR"; });
  EXPECT_EQ(errors, (std::vector<LogRecord>{{"root", "ERROR",
                                             "Error: " + heif.string() + ": would overwrite the output " +
                                                 (m_dir / "output" / "a.heic.jpg").string() + " of " +
                                                 jpeg.string()}}));
  EXPECT_TRUE(fs::exists(m_dir / "output" / "a.heic.jpg"));
  EXPECT_TRUE(fs::exists(m_dir / "output" / "a.jpg"));
}

TEST_F(BatchSides, ALogoWhoseDecoderWarnsIsToldOfWithTheFirstPhotoThatDrawsIt) {
  const std::vector<fs::path> photos = listed({"a.jpg", "b.jpg", "c.jpg"});
  for (const fs::path& photo : photos) save_tagged_photo(photo);
  // The makers' logo of every photo, garbled.
  const fs::path logo = m_dir / "logos" / "nikon.png";
  vellora::testing::position_image(200, 200).jpegsave(logo.c_str());
  vellora::testing::garble_jpeg(logo);

  const RunSeen one = run(BatchOptions{false, false, false});
  const RunSeen two = run(BatchOptions{false, false, true});

  EXPECT_EQ(one.console, "当前共有 3 张图片待处理\n" + bar_line(0, 3) + "警告：文件：" + photos[0].string() +
                             " 的图像数据有损坏，已按读出的内容处理\n" + bar_line(1, 3) + bar_line(2, 3) +
                             bar_line(3, 3) + counts(m_dir / "output", 3, 0) + QUESTION);
  EXPECT_EQ(two.console, one.console);
  EXPECT_EQ(without_library_debug(two.records), without_library_debug(one.records));
  EXPECT_EQ(library_debug(two.records), library_debug(one.records));
  EXPECT_EQ(expect_same_outputs(one, two).size(), 3u);
}

TEST_F(BatchSides, DebugStopsAtTheFirstFailureWithNothingOfALaterPhoto) {
  const std::vector<fs::path> photos = listed({"a.jpg", "b.jpg", "c.jpg"});
  save_tagged_photo(photos[0]);
  write_text(photos[1], "not a photo\n");
  save_tagged_photo(photos[2]);

  const RunSeen seen = run(BatchOptions{false, true, true});

  // The first photo's bar, then nothing: neither a failure line nor a later bar.
  EXPECT_EQ(seen.console, "当前共有 3 张图片待处理\n" + bar_line(0, 3) + bar_line(1, 3));
  ASSERT_FALSE(seen.records.empty());
  EXPECT_EQ(seen.records.back(),
            (LogRecord{"root", "ERROR", "Error: " + photos[1].string() + ": not a JPEG or PNG image"}));
  EXPECT_EQ(records_naming(seen.records, photos[2]), std::vector<std::string>{});
  std::vector<std::string> written;
  for (const auto& [name, bytes] : seen.outputs) written.push_back(name);
  EXPECT_EQ(written, std::vector<std::string>{photos[0].filename()});
}

// A photo whose framing throws at its very first step, before anything of
// it is opened, fails alone: the photos after it still take their turns to
// be opened, and the run ends.
TEST_F(BatchSides, APhotoThatThrowsAtItsFirstStepHoldsNoOtherPhoto) {
  const std::vector<fs::path> photos = listed({"a.jpg", "b.jpg", "c.jpg"});
  for (const fs::path& photo : photos) save_tagged_photo(photo);
  for (const bool two_at_a_time : {true, false}) {
    fs::remove_all(m_dir / "output");
    BatchOptions options{false, false, two_at_a_time};
    options.photo_begun = [](std::size_t place) {
      if (place == 0) throw Error("no thread for the photo");
    };
    const std::string first = photos[0].filename();
    const std::string second = photos[1].filename();
    const std::string third = photos[2].filename();
    std::vector<std::string> done;
    options.photo_done = [&](const PhotoOutcome& outcome) {
      done.push_back(outcome.photo.filename().string() + (outcome.ok ? " ok" : " " + outcome.error));
    };
    std::ostringstream out;
    vellora::testing::LogCapture log;
    const RunTotals totals = frame_photos(*m_config, *m_registry, photos, out, options);
    EXPECT_EQ(totals.framed, 2u) << two_at_a_time;
    EXPECT_EQ(totals.failed, 1u) << two_at_a_time;
    EXPECT_EQ(done, (std::vector<std::string>{first + " no thread for the photo", second + " ok", third + " ok"}));
    EXPECT_NE(std::find(log.records().begin(), log.records().end(),
                        LogRecord{"root", "ERROR", "Error: no thread for the photo"}),
              log.records().end());
    EXPECT_FALSE(fs::exists(m_dir / "output" / first));
    EXPECT_TRUE(fs::exists(m_dir / "output" / second));
    EXPECT_TRUE(fs::exists(m_dir / "output" / third));
  }
}

// A photo framed beside another whose account must be taken again alone
// (here the first photo to decode a garbled logo hears its decoder) is not
// framed again once the run is stopped; its output is written all the
// same, so it counts as framed and is reported, with its records.
TEST_F(BatchSides, APhotoWrittenBesideAnotherCountsAsFramedWhenTheRunStops) {
  const std::vector<fs::path> photos = listed({"a.jpg", "b.jpg", "c.jpg"});
  for (const fs::path& photo : photos) save_tagged_photo(photo);
  const fs::path logo = m_dir / "logos" / "nikon.png";
  vellora::testing::position_image(200, 200).jpegsave(logo.c_str());
  vellora::testing::garble_jpeg(logo);
  m_registry = std::make_unique<LayoutRegistry>(*m_config);

  BatchOptions options{false, false, true};
  // Two photos are begun; the stop comes while they are in flight.
  int asked = 0;
  options.stopped = [&asked] { return ++asked > 2; };
  std::vector<std::string> reported;
  options.photo_done = [&](const PhotoOutcome& outcome) {
    EXPECT_TRUE(outcome.ok) << outcome.error;
    reported.push_back(outcome.photo.filename().string());
  };
  std::ostringstream out;
  vellora::testing::LogCapture log;
  const RunTotals totals = frame_photos(*m_config, *m_registry, photos, out, options);

  EXPECT_TRUE(totals.interrupted);
  EXPECT_EQ(totals.failed, 0u);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(m_dir / "output")) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  // The first two photos listed.
  std::vector<std::string> begun{photos[0].filename(), photos[1].filename()};
  std::sort(begun.begin(), begun.end());
  EXPECT_EQ(written, begun);
  EXPECT_EQ(totals.framed, 2u);
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, written);
  // Their own pictures were decoded strictly, so neither is said to be
  // damaged by what the logo's decoder said beside them.
  for (const fs::path& photo : photos) EXPECT_EQ(records_naming(log.records(), photo), std::vector<std::string>{});
  EXPECT_EQ(out.str().find("有损坏"), std::string::npos) << out.str();
}

// ---- Outputs scaled to a long edge ------------------------------------------

class LongEdge : public BatchSides {
protected:
  // A smooth, varied picture, so that scaling differences show.
  static void save_photo(const fs::path& path, int width, int height, bool turned) {
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy[0] * (255.0 / width);
    const VImage y = xy[1] * (255.0 / height);
    const VImage waves = ((xy[0] / 7.0).sin() * (xy[1] / 11.0).cos() + 1) * 100;
    x.bandjoin(y).bandjoin(waves).cast(VIPS_FORMAT_UCHAR).jpegsave(path.c_str());
    std::vector<std::string> tags = {"-Make=NIKON CORPORATION", "-Model=Z 6_2", "-FNumber=1.8", "-ISO=100",
                                     "-FocalLength=50", "-DateTimeOriginal=2023:01:01 12:00:00"};
    if (turned) tags.push_back("-Orientation#=6");
    vellora::testing::exiftool_write(path, tags);
  }

  // Frames `photo` with the settings as loaded and returns its output, read upright.
  VImage framed(const fs::path& photo) {
    fs::remove_all(m_dir / "output");
    std::ostringstream out;
    const RunTotals totals = frame_photos(*m_config, *m_registry, {photo}, out, BatchOptions{});
    EXPECT_EQ(totals.framed, 1u) << out.str();
    return VImage::new_from_file((m_dir / "output" / photo.filename()).c_str(),
                                 VImage::option()->set("autorotate", true))
        .copy_memory();
  }

  void set_long_edge(int pixels) {
    std::string text = SAMPLE_CONFIG;
    text = replaced(text, "  quality: 90", "  quality: 90\n  output_long_edge: " + std::to_string(pixels));
    load(text);
  }
};

TEST_F(LongEdge, TheLongEdgeIsExactAndTheOtherSideRounded) {
  struct Case {
    int width, height;
    bool turned;
    int long_edge;
  };
  // Reduced reads (1600 by 4, 900 by 2) and one whole, a portrait, a
  // turned photo, and one that is already small enough.
  const std::vector<Case> cases = {
      {1600, 1000, false, 400}, {700, 1300, false, 333}, {900, 600, true, 301}, {301, 200, false, 400},
  };
  for (const Case& c : cases) {
    const fs::path photo = m_dir / "input" / "p.jpg";
    save_photo(photo, c.width, c.height, c.turned);
    set_long_edge(0);
    const VImage whole = framed(photo);
    set_long_edge(c.long_edge);
    const VImage scaled = framed(photo);
    const int longest = std::max(whole.width(), whole.height());
    if (longest <= c.long_edge) {
      EXPECT_EQ(scaled.width(), whole.width());
      EXPECT_EQ(scaled.height(), whole.height());
      continue;
    }
    const double scale = double(c.long_edge) / longest;
    const bool landscape = whole.width() >= whole.height();
    EXPECT_EQ(scaled.width(), landscape ? c.long_edge : std::lround(whole.width() * scale)) << c.width;
    EXPECT_EQ(scaled.height(), landscape ? std::lround(whole.height() * scale) : c.long_edge) << c.width;
  }
}

TEST_F(LongEdge, EveryLayoutComesWithinTwoLevelsOfTheWholeFramingScaledDown) {
  const fs::path photo = m_dir / "input" / "p.jpg";
  save_photo(photo, 1600, 1066, false);
  // Every layout with the sample's effects (a white margin), and a bar with
  // a shadow; "+shadow" marks that one.
  std::vector<std::string> layouts;
  for (const layout::LayoutItem& item : m_registry->layout_items()) layouts.push_back(item.value);
  layouts.push_back("watermark_left_logo+shadow");
  for (const std::string& layout : layouts) {
    const bool shadow = layout.ends_with("+shadow");
    const std::string id = shadow ? layout.substr(0, layout.find('+')) : layout;
    set_long_edge(0);
    m_config->set_layout(id);
    if (shadow) m_config->enable_shadow();
    const VImage whole = framed(photo);
    set_long_edge(400);
    m_config->set_layout(id);
    if (shadow) m_config->enable_shadow();
    const VImage scaled = framed(photo);
    const VImage reference = whole.resize(double(scaled.width()) / whole.width(),
                                          VImage::option()->set("vscale", double(scaled.height()) / whole.height()));
    ASSERT_EQ(reference.width(), scaled.width()) << layout;
    ASSERT_EQ(reference.height(), scaled.height()) << layout;
    const double mean = (reference.cast(VIPS_FORMAT_INT) - scaled.cast(VIPS_FORMAT_INT)).abs().avg();
    EXPECT_LE(mean, 2.0) << layout;
  }
}

}  // namespace
}  // namespace vellora::app
