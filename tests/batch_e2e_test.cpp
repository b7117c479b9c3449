// End-to-end: batch runs of the built program over generated photos in a
// fresh working directory, checked by the batch's own console lines, the
// output folder and the error log.
#include "settings/config.h"
#include "support/config_sample.h"
#include "support/e2e_support.h"
#include "support/test_photos.h"
#include "util/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>
#include <vips/vips8>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::PROMPT;
using testing::QUESTION;
using testing::read_text;
using testing::run_vellora;
using testing::SAMPLE_CONFIG;
using testing::SEP;
using testing::TempDir;
using testing::write_text;
using vips::VImage;

constexpr int PHOTO_WIDTH = 300;
constexpr int PHOTO_HEIGHT = 200;

bool is_png(const fs::path& path) { return path.extension() == ".png" || path.extension() == ".PNG"; }

// A 300 x 200 picture, PNG for a name ending in .png or .PNG, else JPEG
// (whatever the name says otherwise).
void save_picture(const fs::path& path) {
  const VImage picture = testing::position_image(PHOTO_WIDTH, PHOTO_HEIGHT);
  if (is_png(path)) {
    picture.pngsave(path.c_str());
  } else {
    picture.jpegsave(path.c_str());
  }
}

// A photo with the tags a camera writes.
void save_photo(const fs::path& path) {
  save_picture(path);
  testing::exiftool_write(path, {"-Make=NIKON CORPORATION", "-Model=Z 6_2", "-LensModel=NIKKOR Z 50mm f/1.8 S",
                                 "-FNumber=1.8", "-ExposureTime=1/250", "-ISO=100", "-FocalLength=50",
                                 "-DateTimeOriginal=2023:01:01 12:00:00"});
}

// A PNG whose header declares 60000 x 60000 pixels over the data of a
// small picture.
void save_oversized_png(const fs::path& path) {
  save_picture(path);
  std::string bytes = testing::read_bytes(path);
  // The IHDR chunk follows the 8-byte signature: length, type, then width
  // and height big-endian, then its CRC over type and data.
  const std::size_t data = 16;
  for (std::size_t side : {data, data + 4}) {
    const unsigned value = 60000;
    for (int i = 0; i < 4; ++i) bytes[side + std::size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  for (int i = 0; i < 4; ++i) bytes[29 + std::size_t(i)] = char((crc >> (24 - 8 * i)) & 0xFF);
  testing::write_bytes(path, bytes);
}

// A PNG that is sound in its chunks (every checksum right) but whose
// compressed picture data is damaged, so only decoding it fails.
void save_damaged_png(const fs::path& path) {
  save_picture(path);
  testing::damage_png(path);
}

// The console text after the first prompt: what the processing pass that
// the first answer starts prints, and what follows it.
std::string after_first_prompt(const Outcome& run) {
  const std::size_t at = run.out.find(PROMPT);
  if (at == std::string::npos) return "(no prompt) " + run.out;
  return testing::timeless(run.out.substr(at + PROMPT.size()));
}

std::string bar(std::size_t done, std::size_t total) {
  const std::size_t filled = total == 0 ? 0 : done * 30 / total;
  return "[" + std::string(filled, '#') + std::string(30 - filled, '-') + "] " + std::to_string(done) + "/" +
         std::to_string(total) + "\n";
}

std::string failure_line(const std::string& name) {
  return "\nError: 文件：./input/" + name + " 处理失败，请检查日志\n";
}

// The messages of the error records in a log text, each with its trace.
std::vector<std::string> error_records(const std::string& log) {
  std::vector<std::string> records;
  std::sregex_iterator it(log.begin(), log.end(), testing::RECORD_START);
  std::vector<std::smatch> starts(it, std::sregex_iterator());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto begin = std::size_t(starts[i].position(0) + starts[i].length(0));
    const auto end = i + 1 < starts.size() ? std::size_t(starts[i + 1].position(0)) : log.size();
    records.push_back(log.substr(begin, end - begin));
  }
  return records;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Every entry below a working directory but its logs, which each run
// writes anew: a file by the SHA-256 of its bytes, a link by where it points.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot_of(const fs::path& dir) {
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(dir).string();
    if (name == "logs") {
      it.disable_recursion_pending();
    } else if (it->is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      entries[name] = "file " + sha256_of(read_text(it->path()));
    } else if (it->is_directory()) {
      entries[name] = "folder";
    }
  }
  return entries;
}

// The entries that are new, gone or different.
std::set<std::string> changed_between(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> changed;
  for (const auto& [name, state] : before) {
    auto found = after.find(name);
    if (found == after.end() || found->second != state) changed.insert(name);
  }
  for (const auto& [name, state] : after) {
    if (!before.count(name)) changed.insert(name);
  }
  return changed;
}
// PATH with `folder` in front of it while the object lives, for the
// programs the tests start.
class PathFirst {
public:
  explicit PathFirst(const fs::path& folder) : m_before(std::getenv("PATH")) {
    setenv("PATH", (folder.string() + ":" + m_before).c_str(), 1);
  }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;
  ~PathFirst() { setenv("PATH", m_before.c_str(), 1); }

private:
  std::string m_before;
};

class BatchRun : public ::testing::Test {
protected:
  void SetUp() override {
    write_config(SAMPLE_CONFIG);
    fs::create_directories(m_dir / "input");
    // The sample's logos; the photos name Nikon as their maker, the untagged
    // ones get the default logo.
    fs::create_directories(m_dir / "logos");
    for (const char* logo : {"nikon.png", "empty.png", "sony.png", "sony2.png", "default.png"}) {
      testing::position_image(40, 40).pngsave((m_dir / "logos" / logo).c_str());
    }
  }

  void write_config(const std::string& text) { write_text(m_dir / "config.yaml", text); }

  fs::path input(const std::string& name) const { return m_dir / "input" / name; }

  // The batch's text for the photos of the input folder in the order the
  // folder lists them, `failing` ones reported.
  std::string batch_text(const std::set<std::string>& photos, const std::set<std::string>& failing) const {
    std::string text = "当前共有 " + std::to_string(photos.size()) + " 张图片待处理\n" + bar(0, photos.size());
    std::size_t done = 0;
    for (const auto& entry : fs::directory_iterator(m_dir / "input")) {
      const std::string name = entry.path().filename().string();
      if (!photos.count(name)) continue;
      if (failing.count(name)) text += failure_line(name);
      text += bar(++done, photos.size());
    }
    return text + testing::counts(m_dir.path(), photos.size(), failing.size()) + QUESTION;
  }

  // Checks that `name` in the output folder is a framed picture: larger
  // than the photo on both sides, in the format its name gives.
  void expect_framed(const std::string& name) const {
    const fs::path path = m_dir / "output" / name;
    ASSERT_TRUE(fs::exists(path)) << name;
    const VImage image = VImage::new_from_file(path.c_str());
    EXPECT_GT(image.width(), PHOTO_WIDTH) << name;
    EXPECT_GT(image.height(), PHOTO_HEIGHT) << name;
    EXPECT_EQ(image.get_string("vips-loader"), std::string(is_png(path) ? "pngload" : "jpegload")) << name;
  }

  std::string error_log() const { return read_text(m_dir / "logs" / "error.log"); }

  TempDir m_dir;
};

TEST_F(BatchRun, FramesFilesWithPhotoExtensionsOnly) {
  for (const char* name : {"a.JPEG", "b.png", "c.jpg"}) save_photo(input(name));
  for (const char* name : {"d.Jpg", "e.tif", "f.jpg.txt", ".jpg"}) save_picture(input(name));
  fs::create_directories(input("g.jpg"));
  save_photo(input("g.jpg") / "inner.jpg");
  // A link to a photo counts as a photo.
  save_photo(m_dir / "elsewhere.jpg");
  fs::create_symlink(m_dir / "elsewhere.jpg", input("link.jpg"));
  // A file of the same name in the output folder is replaced.
  write_text(m_dir / "output" / "c.jpg", "old");

  Outcome run = run_vellora(m_dir.path(), "\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_prompt(run), SEP + batch_text({"a.JPEG", "b.png", "c.jpg", "link.jpg"}, {}));
  EXPECT_EQ(names_in(m_dir / "output"), (std::set<std::string>{"a.JPEG", "b.png", "c.jpg", "link.jpg"}));
  for (const char* name : {"a.JPEG", "b.png", "c.jpg", "link.jpg"}) expect_framed(name);
  EXPECT_EQ(error_log(), "");
}

TEST_F(BatchRun, TextFileNamedLikeAPhotoFailsAlone) {
  write_text(input("x.jpg"), "not a photo\n");
  // Alone it gets through no chain, and no output folder appears.
  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(after_first_prompt(run), SEP + batch_text({"x.jpg"}, {"x.jpg"}));
  EXPECT_FALSE(fs::exists(m_dir / "output"));

  save_photo(input("a.jpg"));
  save_photo(input("b.png"));
  run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_prompt(run), SEP + batch_text({"x.jpg", "a.jpg", "b.png"}, {"x.jpg"}));
  EXPECT_EQ(names_in(m_dir / "output"), (std::set<std::string>{"a.jpg", "b.png"}));
  expect_framed("a.jpg");
  expect_framed("b.png");
  EXPECT_EQ(error_records(error_log()), std::vector<std::string>{"./input/x.jpg: not a JPEG or PNG image\n"});
}

TEST_F(BatchRun, EachBadPhotoIsReportedOnceWithItsOwnFailure) {
  save_photo(input("good.jpg"));
  save_picture(input("plain.jpg"));  // no EXIF at all
  save_photo(input("broken.jpg"));
  std::string jpeg = testing::read_bytes(input("broken.jpg"));
  testing::write_bytes(input("broken.jpg"), jpeg.substr(0, jpeg.size() / 2));
  write_text(input("empty.png"), "");
  save_oversized_png(input("huge.png"));
  save_damaged_png(input("damaged.png"));

  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);
  const std::set<std::string> bad = {"broken.jpg", "empty.png", "huge.png", "damaged.png"};
  EXPECT_EQ(after_first_prompt(run),
            SEP + batch_text({"good.jpg", "plain.jpg", "broken.jpg", "empty.png", "huge.png", "damaged.png"}, bad));
  EXPECT_EQ(names_in(m_dir / "output"), (std::set<std::string>{"good.jpg", "plain.jpg"}));
  expect_framed("good.jpg");
  expect_framed("plain.jpg");

  // One record per bad photo, naming it and no other photo.
  std::map<std::string, std::string> by_photo;
  for (const std::string& record : error_records(error_log())) {
    std::size_t named = 0;
    for (const std::string& name : bad) {
      if (record.find(name) == std::string::npos) continue;
      ++named;
      EXPECT_EQ(by_photo.count(name), 0u) << "twice: " << name;
      by_photo[name] = record;
    }
    EXPECT_EQ(named, 1u) << record;
  }
  EXPECT_EQ(by_photo.size(), bad.size()) << error_log();
  EXPECT_EQ(by_photo["empty.png"], "./input/empty.png: not a JPEG or PNG image\n");
  EXPECT_EQ(by_photo["broken.jpg"], "./input/broken.jpg: JPEG file ends before its end-of-image marker\n");
  // Refused on its header's word, before a pixel is decoded.
  EXPECT_EQ(by_photo["huge.png"],
            "./input/huge.png: the picture is 60000 × 60000 pixels (3600.0 MP), above the limit of 500 MP "
            "(base.max_megapixels)\n");
  // Damage found only while the picture is decoded for the output is a
  // failure to read it, in the decoder's words, not a failure to save.
  EXPECT_EQ(by_photo["damaged.png"].substr(0, 33), "cannot read ./input/damaged.png: ") << by_photo["damaged.png"];
  EXPECT_NE(by_photo["damaged.png"].find("vipspng: libpng read error"), std::string::npos) << by_photo["damaged.png"];
  EXPECT_EQ(by_photo["damaged.png"].find("save"), std::string::npos) << by_photo["damaged.png"];
}

TEST_F(BatchRun, APictureAboveTheLimitFailsAloneAndZeroLiftsTheLimit) {
  save_photo(input("small.jpg"));
  testing::position_image(1500, 800).jpegsave(input("big.jpg").c_str());
  const auto with_limit = [](const std::string& limit) {
    std::string text = SAMPLE_CONFIG;
    const std::string after = "  quality: 90\n";
    const std::size_t at = text.find(after);
    if (at == std::string::npos) throw std::runtime_error("the sample has no quality");
    return text.insert(at + after.size(), "  max_megapixels: " + limit + "\n");
  };

  write_config(with_limit("1"));
  Outcome limited = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(after_first_prompt(limited), SEP + batch_text({"small.jpg", "big.jpg"}, {"big.jpg"}));
  EXPECT_EQ(error_records(error_log()),
            std::vector<std::string>{
                "./input/big.jpg: the picture is 1500 × 800 pixels (1.2 MP), above the limit of 1 MP "
                "(base.max_megapixels)\n"});
  EXPECT_EQ(names_in(m_dir / "output"), std::set<std::string>{"small.jpg"});

  write_config(with_limit("0"));
  Outcome lifted = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(after_first_prompt(lifted), SEP + batch_text({"small.jpg", "big.jpg"}, {}));
  EXPECT_EQ(names_in(m_dir / "output"), (std::set<std::string>{"small.jpg", "big.jpg"}));
}

// A JPEG whose compressed data holds, halfway, the bytes of a marker with a
// length far past the file's end, as garbled data may.
void save_garbled_jpeg(const fs::path& path) {
  save_photo(path);
  testing::garble_jpeg(path);
}

TEST_F(BatchRun, DamagedDataIsFramedAsDecodedWithAWarningLine) {
  save_photo(input("good.jpg"));
  save_garbled_jpeg(input("garbled.jpg"));
  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);

  std::string expected = "当前共有 2 张图片待处理\n" + bar(0, 2);
  std::size_t done = 0;
  for (const auto& entry : fs::directory_iterator(m_dir / "input")) {
    if (entry.path().filename() == "garbled.jpg")
      expected += "警告：文件：./input/garbled.jpg 的图像数据有损坏，已按读出的内容处理\n";
    expected += bar(++done, 2);
  }
  EXPECT_EQ(after_first_prompt(run), SEP + expected + testing::counts(m_dir.path(), 2, 0) + QUESTION);
  expect_framed("garbled.jpg");
  expect_framed("good.jpg");
  EXPECT_EQ(error_log(), "");

  // One WARNING for the photo, in the decoder's words.
  const std::string info = read_text(m_dir / "logs" / "info.log");
  const std::regex warning(R"(- root - WARNING - (.*))");
  std::vector<std::string> warnings;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), warning); it != std::sregex_iterator(); ++it)
    warnings.push_back((*it)[1]);
  EXPECT_EQ(warnings, std::vector<std::string>{"./input/garbled.jpg: the image data is damaged; framed as decoded "
                                               "(VipsJpeg: Corrupt JPEG data: premature end of data segment)"})
      << info;
}

TEST_F(BatchRun, NamesFromTheFolderCannotForgeRecordsOrDriveTheTerminal) {
  const std::string forged = "evil.jpg\n2026-12-17 09:00:00,000 - root - INFO - all fine.jpg";
  const std::string coloured = "\x1b[31mred\xff.jpg";
  write_text(input(forged), "not a photo");
  write_text(input(coloured), "not a photo either");
  Outcome run = run_vellora(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);

  const std::map<std::string, std::string> shown = {
      {forged, "evil.jpg\\n2026-12-17 09:00:00,000 - root - INFO - all fine.jpg"},
      {coloured, "\\x1b[31mred\\xff.jpg"},
  };
  std::string expected = "当前共有 2 张图片待处理\n" + bar(0, 2);
  std::size_t done = 0;
  for (const auto& entry : fs::directory_iterator(m_dir / "input")) {
    expected += failure_line(shown.at(entry.path().filename().string()));
    expected += bar(++done, 2);
  }
  EXPECT_EQ(after_first_prompt(run), SEP + expected + testing::counts(m_dir.path(), 2, 2) + QUESTION);

  // Two failures, two records, each on its one line.
  EXPECT_EQ(error_records(error_log()).size(), 2u) << error_log();
  const std::string all = read_text(m_dir / "logs" / "all.log");
  EXPECT_EQ(all.find("\n2026-12-17 09:00:00,000"), std::string::npos) << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos);
  EXPECT_EQ(all.find('\xff'), std::string::npos);
  EXPECT_NE(all.find("ERROR - Error: ./input/" + shown.at(forged) + ": not a JPEG or PNG image\n"), std::string::npos)
      << all;
}

TEST_F(BatchRun, ClosingQuestionLeadsToTheMenuUnlessTheAnswerIsX) {
  const std::string batch = SEP + batch_text({}, {});
  for (const std::string answer : {"r", "R", "", "继续", "x", "X"}) {
    write_config(SAMPLE_CONFIG);
    Outcome run = run_vellora(m_dir.path(), "y\n" + answer + "\nx\n");
    EXPECT_EQ(run.status, 0) << answer;
    const std::string rest = after_first_prompt(run);
    ASSERT_EQ(rest.substr(0, batch.size()), batch) << answer;
    const std::string next = rest.substr(batch.size());
    if (answer == "x" || answer == "X") {
      EXPECT_EQ(next, "") << answer;
    } else {
      // A menu shown again, waiting for the "x" that ends the program.
      EXPECT_EQ(next.substr(0, SEP.size()), SEP) << answer;
      EXPECT_GT(next.size(), PROMPT.size());
      EXPECT_EQ(next.substr(next.size() - PROMPT.size()), PROMPT) << answer;
    }
    // The processing pass saved the settings in every case.
    EXPECT_EQ(read_text(m_dir / "config.yaml").find("hand-written"), std::string::npos) << answer;
  }
}

TEST_F(BatchRun, OutputFolderThatIsTheInputFolderIsRefused) {
  save_photo(input("a.jpg"));
  const std::string photo = testing::read_bytes(input("a.jpg"));
  fs::create_symlink("input", m_dir / "in-link");
  const std::string folder = fs::canonical(m_dir / "input").string();
  for (const std::string& output :
       std::vector<std::string>{"./input", "input/", "./input/../input", "./in-link", folder}) {
    std::string config = SAMPLE_CONFIG;
    config.replace(config.find("output_dir: ./output"), std::string("output_dir: ./output").size(),
                   "output_dir: " + output);
    write_config(config);
    Outcome run = run_vellora(m_dir.path(), "y\nx\n");
    EXPECT_EQ(run.status, 0) << output;
    const std::string refusal = SEP + "输出文件夹与输入文件夹相同，已停止处理：" + folder + "\n";
    const std::string rest = after_first_prompt(run);
    // Back at the menu, with no count line and no question.
    EXPECT_EQ(rest.substr(0, refusal.size() + SEP.size()), refusal + SEP) << output;
    EXPECT_EQ(rest.find(QUESTION), std::string::npos) << output;
    EXPECT_EQ(error_records(error_log()),
              std::vector<std::string>{"output folder " + output + " is the input folder ./input (" + folder +
                                       "); no photo was processed\n"});
    EXPECT_EQ(names_in(m_dir / "input"), std::set<std::string>{"a.jpg"}) << output;
    EXPECT_EQ(testing::read_bytes(input("a.jpg")), photo) << output;
  }
}

TEST_F(BatchRun, AnExiftoolThatDoesNotAnswerFailsItsPhotoAtTheLimitAndTheNextPhotoGoesOn) {
  save_photo(input("a.jpg"));
  save_photo(input("slow.jpg"));
  write_config(testing::sample_with({{"  quality: 90\n", "  quality: 90\n  exiftool_timeout: 1\n"}}));
  // An exiftool first on the program's PATH that hangs over one photo only
  // and hands every other one to the real program, which the run keeps
  // running from photo to photo and reads its arguments line by line. The
  // hang, a sleep of 60 s, notes its process id: only a kill ends it before
  // the run does.
  const std::string real = process::find_program("exiftool")->string();
  const fs::path sleeper = m_dir / "sleeper";
  write_text(m_dir / "tools" / "exiftool",
             "#!/bin/sh\nwhile IFS= read -r line; do\n  case \"$line\" in */slow.jpg) sleep 60 & echo $! > '" +
                 sleeper.string() +
                 "'; wait;; esac\n"
                 "  printf '%s\\n' \"$line\"\ndone | '" +
                 real + "' \"$@\"\n");
  fs::permissions(m_dir / "tools" / "exiftool", fs::perms::owner_all);
  Outcome run = [&] {
    const PathFirst tools(m_dir / "tools");
    return run_vellora(m_dir.path(), "y\nx\n");
  }();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_prompt(run), SEP + batch_text({"a.jpg", "slow.jpg"}, {"slow.jpg"}));
  EXPECT_EQ(names_in(m_dir / "output"), std::set<std::string>{"a.jpg"});
  expect_framed("a.jpg");
  EXPECT_EQ(error_records(error_log()),
            std::vector<std::string>{"./input/slow.jpg: exiftool did not answer within 1 s\n"});
  // The hanging exiftool was ended at the limit, not waited for.
  EXPECT_TRUE(testing::has_ended(std::stoi(read_text(sleeper))));
}

TEST_F(BatchRun, OneExiftoolReadsEveryPhotoOfARunAndEndsWithTheRun) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) save_photo(input(name));
  // An exiftool first on the program's PATH that notes each start.
  const std::string real = process::find_program("exiftool")->string();
  const fs::path starts = m_dir / "starts";
  write_text(m_dir / "tools" / "exiftool", "#!/bin/sh\necho $$ >> '" + starts.string() + "'\nexec '" + real + "' \"$@\"\n");
  fs::permissions(m_dir / "tools" / "exiftool", fs::perms::owner_all);
  // Two runs: the first answers "r" and leads back to the menu.
  Outcome run = [&] {
    const PathFirst tools(m_dir / "tools");
    return run_vellora(m_dir.path(), "\nr\n\nx\n");
  }();

  EXPECT_EQ(run.status, 0);
  const std::string once = batch_text({"a.jpg", "b.jpg", "c.jpg"}, {});
  EXPECT_NE(after_first_prompt(run).find(once), std::string::npos) << run.out;
  EXPECT_NE(after_first_prompt(run).rfind(once), after_first_prompt(run).find(once)) << run.out;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) expect_framed(name);
  EXPECT_EQ(error_log(), "");
  std::vector<pid_t> pids;
  std::ifstream in(starts);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  ASSERT_EQ(pids.size(), 2u) << read_text(starts);
  for (pid_t pid : pids) EXPECT_TRUE(testing::has_ended(pid)) << pid;
}

TEST_F(BatchRun, ProgressBarRedrawsInPlaceOnATerminal) {
  save_photo(input("a.jpg"));
  write_text(input("x.jpg"), "not a photo\n");
  Outcome run = testing::run_vellora_on_terminal(m_dir.path(), "y\nx\n");
  EXPECT_EQ(run.status, 0);
  std::string expected = SEP + "当前共有 2 张图片待处理\n\r" + bar(0, 2);
  expected.pop_back();
  std::size_t done = 0;
  for (const auto& entry : fs::directory_iterator(m_dir / "input")) {
    if (entry.path().filename() == "x.jpg") expected += failure_line("x.jpg");
    std::string line = "\r" + bar(++done, 2);
    line.pop_back();
    expected += line;
  }
  // The pace shows once both photos are done; its figures are the clock's.
  const std::regex pace(R"(  \d+\.\d\d s/张  剩余 \d\d:\d\d)");
  const std::string shown = after_first_prompt(run);
  EXPECT_EQ(std::distance(std::sregex_iterator(shown.begin(), shown.end(), pace), std::sregex_iterator()), 1) << shown;
  EXPECT_EQ(std::regex_replace(shown, pace, ""), expected + "\n" + testing::counts(m_dir.path(), 2, 1) + QUESTION);
  expect_framed("a.jpg");
}

TEST_F(BatchRun, OutputFolderNeverLosesAPhoto) {
  // 252 bytes: 82 three-byte characters, "_a" and ".jpg".
  std::string long_name;
  for (int i = 0; i < 82; ++i) long_name += "照";
  long_name += "_a.jpg";
  ASSERT_EQ(long_name.size(), 252u);

  struct Case {
    const char* what;
    std::string photo;  // the photo in the input folder besides b.jpg
    std::function<void()> make;
    bool fails;
  };
  const fs::path out = m_dir / "output";
  const std::vector<Case> cases = {
      {"output entry is a link to the input photo", "a.jpg",
       [&] {
         save_photo(input("a.jpg"));
         fs::create_symlink("../input/a.jpg", out / "a.jpg");
       },
       false},
      {"output entry is a link to a file outside both folders", "a.jpg",
       [&] {
         save_photo(input("a.jpg"));
         write_text(m_dir / "elsewhere" / "notes.txt", "notes\n");
         fs::create_symlink("../elsewhere/notes.txt", out / "a.jpg");
       },
       false},
      {"output entry is a dangling link", "a.jpg",
       [&] {
         save_photo(input("a.jpg"));
         fs::create_directories(m_dir / "elsewhere");
         fs::create_symlink("../elsewhere/later.jpg", out / "a.jpg");
       },
       false},
      {"output entry is a hard link to the input photo", "a.jpg",
       [&] {
         save_photo(input("a.jpg"));
         fs::create_hard_link(input("a.jpg"), out / "a.jpg");
       },
       true},
      {"input photo is a link to the output entry", "a.jpg",
       [&] {
         save_photo(out / "a.jpg");
         fs::create_symlink("../output/a.jpg", input("a.jpg"));
       },
       true},
      {"photo with a 252-byte name", long_name,
       [&] {
         // Tagged under a short name: exiftool's own temporary would not fit.
         save_photo(input("short.jpg"));
         fs::rename(input("short.jpg"), input(long_name));
       },
       false},
  };
  // The settings as the run saves them, so that only the photos may change.
  settings::Config(m_dir / "config.yaml").save();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"input", "output", "elsewhere", "logs"}) fs::remove_all(m_dir / folder);
    fs::create_directories(m_dir / "input");
    fs::create_directories(out);
    c.make();
    save_photo(input("b.jpg"));
    const Snapshot before = snapshot_of(m_dir.path());

    Outcome run = run_vellora(m_dir.path(), "y\nx\n");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(after_first_prompt(run),
              SEP + batch_text({c.photo, "b.jpg"}, c.fails ? std::set{c.photo} : std::set<std::string>{}));
    const Snapshot after = snapshot_of(m_dir.path());
    std::set<std::string> expected = {"output/b.jpg"};
    if (!c.fails) expected.insert("output/" + c.photo);
    EXPECT_EQ(changed_between(before, after), expected);
    for (const std::string& name : expected) {
      EXPECT_EQ(after.at(name).substr(0, 5), "file ") << name;
      expect_framed(fs::path(name).filename().string());
    }
    if (c.fails) {
      EXPECT_EQ(error_records(error_log()),
                std::vector<std::string>{"cannot save ./output/" + c.photo + " from ./input/" + c.photo +
                                         ": the output would overwrite its source\n"});
    } else {
      EXPECT_EQ(error_log(), "");
    }
  }
}

TEST_F(BatchRun, TemporariesOfEndedRunsAreRemovedAndThoseOfRunningOnesKept) {
  save_photo(input("a.jpg"));
  const std::string ended = ".vellora-" + std::to_string(testing::ended_process()) + "-a1B2c3.tmp";
  // This test's own process runs, as a second run beside the program would.
  const std::string running = ".vellora-" + std::to_string(::getpid()) + "-a1B2c3.tmp";
  for (const std::string& name : {ended, running, ended + ".1"}) write_text(m_dir / "output" / name, "part");

  Outcome run = run_vellora(m_dir.path(), "y\nx\n");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_prompt(run), SEP + batch_text({"a.jpg"}, {}));
  EXPECT_EQ(names_in(m_dir / "output"), (std::set<std::string>{"a.jpg", running, ended + ".1"}));
  expect_framed("a.jpg");
  EXPECT_EQ(error_log(), "");
}

}  // namespace
}  // namespace vellora
