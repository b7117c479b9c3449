/*
 * Checks how exiftool's printed listing becomes a tag map, how the program is run for one photo or
 * kept running for several, and how dates, focal lengths, GPS positions and pixel counts are read
 * out of such a map. The parsing tests feed literal text to one function and compare the result.
 * The process tests write small photos with the real exiftool, or shell scripts that take its
 * place, into a temporary folder, then compare the tags with the log records captured meanwhile.
 * Two kinds of failure are kept apart: a program that cannot start or ends badly gives an empty
 * map and a log record, while one past its time limit throws an Error.
 */
#include "photo/exif.h"

#include "support/expect_error.h"
#include "support/test_log.h"
#include "support/test_photos.h"
#include "util/errors.h"
#include "util/process.h"
#include "util/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>
#include <optional>

namespace vellora::photo {
namespace {

using testing::group_has_ended;
using testing::has_ended;
using testing::LogCapture;
using testing::LogRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One listing and the map it must give. The name becomes the last part of the test's name, so it
// has to be unique in the suite and made of letters, digits or underscores.
struct ListingCase {
  const char* name;
  std::string listing;
  TagMap expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure output;
// without it the parameter would be shown as raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ListingParse : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingParse, GivesTheTagMap) { EXPECT_EQ(parse_exif_listing(GetParam().listing), GetParam().expected); }

// The first colon ends the key, so "Date/Time Original : 2023-01-01 12:00:00" gives
// DateTimeOriginal and keeps the colons of the time in its value. Some literals are split in two,
// or write digits as \x38\x35, because a hex escape takes in every hex digit after it: "\x93"
// followed directly by "70mm" would be read as one oversized escape. Keep those splits when adding
// cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingParse,
    ::testing::Values(
        ListingCase{"SlashLeavesKeyColonsStayInValue",
                    "Date/Time Original              : 2023-01-01 12:00:00\n",
                    {{"DateTimeOriginal", "2023-01-01 12:00:00"}}},
        ListingCase{"LaterLineReplacesEarlier",
                    "Focal Length : 50.0 mm\nISO : 100\nFocal Length : 50.0 mm (35 mm equivalent: 75.0 mm)\n",
                    {{"FocalLength", "50.0 mm (35 mm equivalent: 75.0 mm)"}, {"ISO", "100"}}},
        ListingCase{"ValueOfOnlyNonAsciiIsEmptyButPresent", "Title : 你好\n", {{"Title", ""}}},
        // Trimming comes first, so the space before the removed letter stays.
        ListingCase{"NonAsciiRemovedAfterTrimming", "Artist :  Bob \xC3\xA9\n", {{"Artist", "Bob "}}},
        ListingCase{"UnicodeSpacesAreTrimmedAndRemovedFromKeys",
                    "Camera\xC2\xA0Model\tName :\xE3\x80\x80Z 7\xE3\x80\x80\n",
                    {{"CameraModelName", "Z 7"}}},
        ListingCase{"EveryLineBreakSplits",
                    "A:1\rB:2\r\nC:3\xE2\x80\xA8"
                    "D:4\x0b"
                    "E:5\x0c"
                    "F:6\xC2\x85G:7\x1cH:8\nI:9",
                    {{"A", "1"},
                     {"B", "2"},
                     {"C", "3"},
                     {"D", "4"},
                     {"E", "5"},
                     {"F", "6"},
                     {"G", "7"},
                     {"H", "8"},
                     {"I", "9"}}},
        ListingCase{"BytesThatAreNotUtf8AreDropped",
                    "Ma\xC3ke : Ni\xFFko\xE2\x82n\nLens : \xED\xA0\x80\x38\x35mm\n",
                    {{"Make", "Nikon"}, {"Lens", "85mm"}}},
        // Dashes, quotes and fixed spaces keep an ASCII form; the rest above
        // ASCII still goes.
        ListingCase{"TypographicDashesBecomeHyphens",
                    "Lens : NIKKOR Z 24\xE2\x80\x93" "70mm f/2.8 S\nA : 1\xE2\x80\x90" "2\xE2\x80\x95" "3\xE2\x88\x92" "4\n",
                    {{"Lens", "NIKKOR Z 24-70mm f/2.8 S"}, {"A", "1-2-3-4"}}},
        ListingCase{"TypographicQuotesAndPrimesBecomeAsciiQuotes",
                    "Title : \xE2\x80\x98" "a\xE2\x80\x99 \xE2\x80\x9A" "b \xE2\x80\x9C" "c\xE2\x80\x9D \xE2\x80\x9E" "d 5\xE2\x80\xB2" "6\xE2\x80\xB3\n",
                    {{"Title", "'a' 'b \"c\" \"d 5'6\""}}},
        ListingCase{"FixedSpacesInsideBecomeSpacesAndAtTheEdgesAreTrimmed",
                    "Lens : \xC2\xA0" "EF\xC2\xA0" "50mm\xE2\x80\x82" "f/1.8\xE2\x80\x8A" "II\xE2\x80\xAF" "x\xE2\x80\xAF\n",
                    {{"Lens", "EF 50mm f/1.8 II x"}}},
        ListingCase{"OtherCharactersAboveAsciiAreStillRemoved",
                    "Lens : 24\xE2\x80\x94" "70\xE2\x80\x96" "mm \xE2\x80\x9F" "x\xE2\x80\x8B" "y\xE2\x80\x81" "z\n",
                    {{"Lens", "24-70mm xyz"}}},
        ListingCase{"LineWithoutColonIsSkipped", "======== photo.jpg\nno colon here\nISO : 100\n\n", {{"ISO", "100"}}},
        ListingCase{"EmptyValueAndEmptyKeyAreKept", "Lens :\n : x\n", {{"Lens", ""}, {"", "x"}}},
        ListingCase{"NothingGivesEmptyMap", "", {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Only a path that itself begins with a hyphen gets "./" in front, since exiftool would take it
// for an option. A hyphen further inside, as in "in/-x.jpg", does no harm, and that path is passed
// on as it stands.
TEST(ExiftoolArguments, AreDateFormatAndAPathThatCannotPassForAnOption) {
  EXPECT_THAT(exiftool_arguments("-x.jpg"), ElementsAre("-d", "%Y-%m-%d %H:%M:%S%3f%z", "./-x.jpg"));
  EXPECT_THAT(exiftool_arguments("in/-x.jpg"), ElementsAre("-d", "%Y-%m-%d %H:%M:%S%3f%z", "in/-x.jpg"));
  EXPECT_THAT(exiftool_arguments("/tmp/-x.jpg"), ElementsAre("-d", "%Y-%m-%d %H:%M:%S%3f%z", "/tmp/-x.jpg"));
}

// The temporary folder is empty, so the first check shows that the search goes on past a folder
// without the program. It needs an exiftool in /usr/bin on the machine running the tests. With
// nothing found, the answer is a path relative to the current directory.
TEST(LocateExiftool, TakesThePathOneElseTheLocalFolder) {
  testing::TempDir dir;
  EXPECT_EQ(locate_exiftool((dir.path().string() + ":/usr/bin")), std::filesystem::path("/usr/bin/exiftool"));
  EXPECT_EQ(locate_exiftool(dir.path().string()), std::filesystem::path("./exiftool/exiftool"));
}

// Gives each test a small JPEG tagged by the real exiftool. Its file name starts with a hyphen on
// purpose, so that reading it by a bare relative name exercises the rewriting of such paths.
class GetExif : public ::testing::Test {
protected:
  void SetUp() override {
    m_photo = m_dir / "-tagged.jpg";
    testing::position_image(8, 6).jpegsave(m_photo.c_str());
    // The "#" in "-Orientation#=6" writes the raw number instead of its printed name; the reading
    // test then expects the name, "Rotate 90 CW".
    testing::exiftool_write(m_photo, {"-Make=Nikon", "-Model=Z 7", "-LensModel=NIKKOR Z 50mm f/1.8 S", "-FNumber=1.8",
                                      "-ExposureTime=0.001", "-ISO=100", "-FocalLength=50",
                                      "-FocalLengthIn35mmFormat=75", "-DateTimeOriginal=2023:01:02 13:04:05",
                                      "-OffsetTimeOriginal=+08:00", "-GPSLatitude=34.0576", "-GPSLatitudeRef=N",
                                      "-GPSLongitude=118.2437", "-GPSLongitudeRef=W", "-Orientation#=6"});
  }
  testing::TempDir m_dir;
  std::filesystem::path m_photo;
};

TEST_F(GetExif, ReadsTheTagsTheRealProgramPrints) {
  LogCapture log;
  TagMap tags = get_exif(m_photo);
  EXPECT_EQ(tags["Make"], "Nikon");
  EXPECT_EQ(tags["CameraModelName"], "Z 7");
  EXPECT_EQ(tags["LensModel"], "NIKKOR Z 50mm f/1.8 S");
  EXPECT_EQ(tags["FNumber"], "1.8");
  EXPECT_EQ(tags["ExposureTime"], "1/1000");
  EXPECT_EQ(tags["ISO"], "100");
  // The plain "50.0 mm" and this longer text come under the same name in the listing. The later
  // line replaces the earlier, which is how the 35 mm equivalent gets into the map.
  EXPECT_EQ(tags["FocalLength"], "50.0 mm (35 mm equivalent: 75.0 mm)");
  // The date format passed to exiftool asks for milliseconds and the offset, so a photo without
  // fractions of a second shows .000, and the separately written offset tag appears as +0800 at
  // the end.
  EXPECT_EQ(tags["DateTimeOriginal"], "2023-01-02 13:04:05.000+0800");
  EXPECT_EQ(tags["Orientation"], "Rotate 90 CW");
  // Worked out from the decimals written in SetUp: 0.0576 of a degree is 3.456 minutes, and 0.456
  // of a minute is 27.36 seconds. Likewise 0.2437 is 14.622 minutes, and 0.622 is 37.32 seconds.
  EXPECT_EQ(tags["GPSPosition"], "34 deg 3' 27.36\" N, 118 deg 14' 37.32\" W");
  EXPECT_EQ(tags["GPSLatitude"], "34 deg 3' 27.36\" N");
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(GetExif, ARelativePathStartingWithAHyphenIsReadAsAFile) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(m_dir.path());
  TagMap tags = get_exif("-tagged.jpg");
  // The current directory belongs to the whole process, so it is put back before the check, and a
  // failed expectation cannot leave later tests in the temporary folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(tags["Make"], "Nikon");
}

TEST_F(GetExif, AMissingProgramGivesAnEmptyMapAndOneErrorRecord) {
  LogCapture log;
  TagMap tags = get_exif(m_photo, "/nonexistent/exiftool");
  EXPECT_THAT(tags, IsEmpty());
  // ElementsAre checks number and order as well as text: a program that cannot be started leaves
  // exactly this one record, which names both the photo and the program.
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"utils", "ERROR",
                                    "get_exif error: " + m_photo.string() +
                                        " : cannot start /nonexistent/exiftool: No such file or directory"}));
}

TEST_F(GetExif, ANonZeroExitGivesAnEmptyMapAndAnErrorRecordAfterExiftoolsOwnWords) {
  LogCapture log;
  std::filesystem::path missing = m_dir / "missing.jpg";
  TagMap tags = get_exif(missing);
  EXPECT_THAT(tags, IsEmpty());
  // What exiftool wrote to standard error has to be logged before the exit status, so a reader of
  // the log meets the cause ahead of the result.
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"utils", "WARNING",
                                    "exiftool's standard error for " + missing.string() +
                                        ": Error: File not found - " + missing.string()},
                          LogRecord{"utils", "ERROR",
                                    "get_exif error: " + missing.string() + " : " + EXIFTOOL_PATH.string() +
                                        " ended with exit status 1"}));
}

TEST_F(GetExif, AnExiftoolPastItsLimitFailsThePhotoWhileAFailingOneStillGivesDefaults) {
  const std::filesystem::path slow = m_dir / "slow-exiftool";
  const std::filesystem::path failing = m_dir / "failing-exiftool";
  // The slow one notes its process id and would answer nothing for 30 s:
  // only a kill ends it in time for the check below.
  const std::filesystem::path pid_file = m_dir / "slow.pid";
  // "exec" replaces the shell with sleep under the same process id, so the id noted in the file is
  // that of the process that has to be killed. Without it the id would be the shell's, and the
  // sleep would be a child the check below knows nothing of.
  testing::write_bytes(slow, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 30\n");
  testing::write_bytes(failing, "#!/bin/sh\nexit 2\n");
  ::chmod(slow.c_str(), 0755);
  ::chmod(failing.c_str(), 0755);

  LogCapture log;
  try {
    get_exif(m_photo, ExiftoolOptions{slow, std::chrono::seconds(1)});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), m_photo.string() + ": exiftool did not answer within 1 s");
  }
  // If the script never ran, the read fails and this stays 0. The assertion then stops the test
  // before a process id of 0 is asked about.
  pid_t slow_pid = 0;
  std::ifstream(pid_file) >> slow_pid;
  ASSERT_GT(slow_pid, 0);
  EXPECT_TRUE(has_ended(slow_pid));
  // The time limit is reported by the exception alone; a log record as well would tell of the same
  // failure twice.
  EXPECT_THAT(log.records(), IsEmpty());

  // With the same limit, a program that ends by itself with status 2 counts as a failed read and
  // not as a timeout: no exception, an empty map and one record. The script prints nothing to
  // standard error, so no warning comes before the record.
  EXPECT_THAT(get_exif(m_photo, ExiftoolOptions{failing, std::chrono::seconds(1)}), IsEmpty());
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"utils", "ERROR",
                                                   "get_exif error: " + m_photo.string() + " : " + failing.string() +
                                                       " ended with exit status 2"}));
}

TEST(ArgfileCanCarry, RefusesWhatALineOfAnArgumentFileWouldChange) {
  struct Case {
    std::string argument;
    bool carried;
  };
  // An argument file holds one argument per line, so a line break inside an argument would split
  // it in two. Blanks at the front, a leading "#" and an empty line are refused too, since they
  // would not arrive as written, whereas a trailing blank does. Of the arguments that start with a
  // hyphen, a plain option such as "-d" passes, but an assignment such as "-Artist=x" does not.
  const Case cases[] = {
      {"/in/a.jpg", true},
      {"./照片 2023.jpg", true},
      {"/in/trailing.jpg ", true},
      {"-d", true},
      {"%Y-%m-%d %H:%M:%S%3f%z", true},
      {"/in/a\nb.jpg", false},
      {"/in/a.jpg\r", false},
      {"/in/a\rb.jpg", false},
      {" a.jpg", false},
      {"\ta.jpg", false},
      {"#a.jpg", false},
      {"", false},
      {"-Artist=x", false},
      {"-XMP:Title += x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(argfile_can_carry(c.argument), c.carried) << utf8::printable(c.argument);
}

// What a listing says about the file system rather than the photo and may
// change between two reads: the first read after a write moves the access
// time.
TagMap without_access_time(TagMap tags) {
  // The key is the listing's "File Access Date/Time" with its spaces and slash removed, as the
  // parser does for any key.
  tags.erase("FileAccessDateTime");
  return tags;
}

// An executable shell script.
std::filesystem::path script(const std::filesystem::path& file, const std::string& text) {
  // The interpreter line lets the system run the file directly as a program, and for that the file
  // also needs the execute permission set next.
  testing::write_bytes(file, "#!/bin/sh\n" + text);
  ::chmod(file.c_str(), 0755);
  return file;
}

// Reads every photo twice, first by a run of its own and then through one session that lives
// across all cases, and expects the same tags and the same log records from both. The one-shot run
// serves as the reference, so most cases need no hand-written listing.
TEST(ExifSession, GivesTheTagsAndRecordsOfOneShotRunsForEveryKindOfPhoto) {
  testing::TempDir dir;
  const std::filesystem::path samples = dir / "samples";
  std::filesystem::create_directories(samples);
  const process::Result made =
      process::run("/bin/bash", {(std::filesystem::path(VELLORA_SOURCE_DIR) / "scripts" / "make-samples.sh").string(),
                                 samples.string()});
  ASSERT_TRUE(made.succeeded()) << made.describe_end();

  struct Case {
    std::filesystem::path photo;
    // A tag the listing must hold, worked out by hand; empty key for none.
    std::string key;
    std::string value;
  };
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(samples / "input")) cases.push_back({entry.path(), "", ""});
  // Guards against a sample script that succeeds but writes fewer files, which would quietly leave
  // kinds of photo untested. The directory's order does not matter, as each photo is compared only
  // with itself.
  ASSERT_EQ(cases.size(), 5u);

  const std::filesystem::path gps = dir / "gps.jpg";
  testing::position_image(8, 6).jpegsave(gps.c_str());
  testing::exiftool_write(gps, {"-GPSLatitude=31.2304", "-GPSLatitudeRef=N", "-GPSLongitude=121.4737",
                                "-GPSLongitudeRef=E", "-Make=Apple"});
  cases.push_back({gps, "GPSPosition", "31 deg 13' 49.44\" N, 121 deg 28' 25.32\" E"});

  const std::filesystem::path long_text = dir / "long text.jpg";
  testing::position_image(8, 6).jpegsave(long_text.c_str());
  // The closing "z" shows whether a long value comes back whole: a text cut anywhere would lose it
  // and no longer match.
  testing::exiftool_write(long_text, {"-ImageDescription=" + std::string(3000, 'a') + "z"});
  cases.push_back({long_text, "ImageDescription", std::string(3000, 'a') + "z"});

  // Texts that look like the answers' own marker lines, Chinese, and a line
  // break inside a tag.
  const std::filesystem::path odd = dir / "奇怪的文字.jpg";
  testing::position_image(8, 6).jpegsave(odd.c_str());
  testing::exiftool_write(odd, {"-Software={ready2}", "-Artist=摄影 Zhang", "-Copyright=line1\nline2",
                                "-ImageDescription=x\n{status=1}\n{ready3}"});
  // A session's answer ends in lines such as {status=0} and {ready2}, so a tag holding the same
  // text must not be taken for the end. Here it stands behind the tag's name and is not a line by
  // itself. In the description, exiftool prints each line break as a dot, which keeps the
  // imitation markers inside one line.
  cases.push_back({odd, "Software", "{ready2}"});
  // The value is trimmed before the characters above ASCII are removed, so the space that stood
  // after them stays at the front.
  cases.push_back({odd, "Artist", " Zhang"});
  cases.push_back({odd, "ImageDescription", "x.{status=1}.{ready3}"});

  const std::filesystem::path bare = dir / "bare.png";
  testing::position_image(8, 6).pngsave(bare.c_str());
  cases.push_back({bare, "FileType", "PNG"});

  // Names that an argument file cannot carry are read by a run of their own;
  // a trailing blank it carries.
  const std::filesystem::path newline = dir / "new\nline.jpg";
  const std::filesystem::path trailing = dir / "trailing.jpg ";
  std::filesystem::copy_file(gps, newline);
  std::filesystem::copy_file(gps, trailing);
  cases.push_back({newline, "Make", "Apple"});
  cases.push_back({trailing, "Make", "Apple"});

  const std::filesystem::path text = dir / "text.jpg";
  testing::write_bytes(text, "not a photo\n");
  // The listing gives the type found from the contents, whatever the file name's extension says.
  cases.push_back({text, "FileType", "TXT"});
  // This case must stay last: the check after the loop takes the last record in the log to be this
  // photo's.
  cases.push_back({dir / "missing.jpg", "", ""});

  LogCapture log;
  ExifSession session;
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8::printable(c.photo.string()));
    // Both readers write to the same log, so their records are told apart by position. With 3
    // records before and 2 added by the one-shot run, once_records holds those at indexes 3 and 4,
    // and kept_records whatever comes from index 5 on.
    const std::size_t before = log.records().size();
    const TagMap once = get_exif(c.photo);
    const std::vector<LogRecord> records = log.records();
    const std::vector<LogRecord> once_records(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
    const TagMap kept = session.get_exif(c.photo);
    const std::vector<LogRecord> all = log.records();
    const std::vector<LogRecord> kept_records(all.begin() + static_cast<std::ptrdiff_t>(records.size()), all.end());

    EXPECT_EQ(without_access_time(kept), without_access_time(once));
    // For the missing photo this means the session must log "ended with exit status 1" although
    // its exiftool keeps running; the status is the one reported for that single command.
    EXPECT_EQ(kept_records, once_records);
    if (!c.key.empty()) {
      EXPECT_EQ(kept.count(c.key) ? kept.at(c.key) : "(absent)", c.value);
    }
  }
  // The failing photo's records, worked out by hand, as both gave them.
  const std::string missing = (dir / "missing.jpg").string();
  EXPECT_EQ(log.records().back(), (LogRecord{"utils", "ERROR",
                                             "get_exif error: " + missing + " : " + EXIFTOOL_PATH.string() +
                                                 " ended with exit status 1"}));
}

// Each photo carries its own file name as its Model tag, so an answer handed to the wrong photo
// shows up as a wrong name.
class ExifSessionFailures : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      const std::filesystem::path photo = m_dir / name;
      testing::position_image(8, 6).jpegsave(photo.c_str());
      testing::exiftool_write(photo, {std::string("-Model=") + name});
    }
  }
  // An exiftool that runs `filter` over each argument line read, with the
  // line in $line, before handing the line on to the real program; its
  // process id is added to the file "pids" at each start.
  std::filesystem::path filtering_exiftool(const std::string& filter) const {
    // The script's loop stands between the session and the real program: lines are filtered and
    // piped on, while the answers go straight from the real program to the session. An empty IFS
    // and "read -r" keep blanks and backslashes in a line as they are. Because $$ inside the
    // script is the id of the script itself, the tests can use it as the id of the whole process
    // group.
    return script(m_dir / "exiftool", "echo $$ >> '" + (m_dir / "pids").string() +
                                          "'\nwhile IFS= read -r line; do\n" + filter +
                                          "\n  printf '%s\\n' \"$line\"\ndone | '" + EXIFTOOL_PATH.string() +
                                          "' \"$@\"\n");
  }
  // The ids come in the order in which they were added, so the first is that of the first start. A
  // file that was never written gives an empty list.
  std::vector<pid_t> started() const {
    std::vector<pid_t> pids;
    std::ifstream in(m_dir / "pids");
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // Indexing the returned map gives an empty string if the tag is absent, so a failed read shows
  // as a mismatch and not as an exception.
  std::string model(ExifSession& session, const char* name) { return session.get_exif(m_dir / name)["CameraModelName"]; }

  testing::TempDir m_dir;
};

TEST_F(ExifSessionFailures, AnExiftoolThatDiesOverAPhotoFailsThatPhotoAndTheNextOneIsRead) {
  // Killed with all it started as it is handed the second photo's command.
  const std::filesystem::path exiftool =
      filtering_exiftool("  case \"$line\" in -execute*) n=$((n + 1)); [ $n = 2 ] && kill -9 0;; esac");
  LogCapture log;
  ExifSession session({exiftool});
  EXPECT_EQ(model(session, "a.jpg"), "a.jpg");
  // The empty map also shows that the photo is not tried again: a newly started script would count
  // from nothing, reach only n = 1 and answer normally.
  EXPECT_THAT(session.get_exif(m_dir / "b.jpg"), IsEmpty());
  EXPECT_EQ(model(session, "c.jpg"), "c.jpg");
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"utils", "ERROR",
                                                   "get_exif error: " + (m_dir / "b.jpg").string() + " : " +
                                                       exiftool.string() + " ended with killed by signal 9"}));
  // One start served a.jpg and b.jpg, and a second one c.jpg. The size is asserted first because
  // the next line indexes the list.
  ASSERT_EQ(started().size(), 2u);
  EXPECT_TRUE(group_has_ended(started()[0]));
}

TEST_F(ExifSessionFailures, AnExiftoolKilledBetweenPhotosIsStartedAgainForTheNext) {
  // ":" is the shell's command that does nothing, so the lines pass through unchanged and only the
  // process id is noted.
  const std::filesystem::path exiftool = filtering_exiftool(":");
  LogCapture log;
  ExifSession session({exiftool});
  EXPECT_EQ(model(session, "a.jpg"), "a.jpg");
  ASSERT_EQ(started().size(), 1u);
  ::kill(-started()[0], SIGKILL);
  // Waits until the killed script is really gone. Otherwise the next read could still reach a
  // dying process and count as a failure during a photo instead of between two.
  ASSERT_TRUE(has_ended(started()[0]));
  EXPECT_EQ(model(session, "b.jpg"), "b.jpg");
  EXPECT_EQ(model(session, "c.jpg"), "c.jpg");
  // No command was under way when the program died, so nothing is lost: b.jpg is read by the
  // second process, and the log holds a warning where a death during a photo gives an error.
  EXPECT_EQ(started().size(), 2u);
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"utils", "WARNING",
                                                   exiftool.string() + " ended between photos; started again for " +
                                                       (m_dir / "b.jpg").string()}));
}

TEST_F(ExifSessionFailures, AnExiftoolPastTheLimitFailsThePhotoAndLeavesNoProcess) {
  // Stalls over b.jpg for 30 s before the real program hears of it, so
  // that only a kill ends the sleep in time for the checks below.
  const std::filesystem::path exiftool =
      filtering_exiftool("  case \"$line\" in */b.jpg) sleep 30 & echo $! >> '" + (m_dir / "pids").string() +
                         "'; wait;; esac");
  LogCapture log;
  ExifSession session({exiftool, std::chrono::seconds(1)});
  EXPECT_EQ(model(session, "a.jpg"), "a.jpg");
  try {
    session.get_exif(m_dir / "b.jpg");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), (m_dir / "b.jpg").string() + ": exiftool did not answer within 1 s");
  }
  // The filter, the sleep it started and the real program behind it are
  // gone: the whole group was ended.
  const std::vector<pid_t> pids = started();
  // The first entry is the script and the second the sleep it started, since the filter adds that
  // id to the same file.
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(group_has_ended(pids[0]));
  EXPECT_TRUE(has_ended(pids[1]));
  EXPECT_EQ(model(session, "c.jpg"), "c.jpg");
  // Three entries but only two starts: script, sleep, and the script started again for c.jpg.
  EXPECT_EQ(started().size(), 3u);
  EXPECT_THAT(log.records(), IsEmpty());
}

// The script takes two roles, told apart by its first argument: a single run prints "One run", a
// kept one prints "Kept" and echoes the status marker unfilled. Only a kept run notes its id. The
// value in the map therefore tells which way a photo was read.
TEST_F(ExifSessionFailures, AnExiftoolThatCannotReportItsStatusReadsEachPhotoByARunOfItsOwn) {
  // As versions before 12.10 answer: "${status}" echoed as it stands.
  const std::filesystem::path exiftool = script(
      m_dir / "old-exiftool",
      "if [ \"$1\" != -stay_open ]; then echo 'Make : One run'; exit 0; fi\n"
      "echo $$ >> '" + (m_dir / "pids").string() + "'\n"
      "while IFS= read -r line; do\n"
      "  case \"$line\" in -execute*) printf 'Make : Kept\\n{status=${status}}\\n{ready%s}\\n' \"${line#-execute}\";; esac\n"
      "done\n");
  LogCapture log;
  ExifSession session({exiftool});
  // Already the first photo comes from a single run: the kept answer "Kept" was received but
  // thrown away, because without a status a failed command would look like a good one.
  EXPECT_EQ(session.get_exif(m_dir / "a.jpg"), (TagMap{{"Make", "One run"}}));
  EXPECT_EQ(session.get_exif(m_dir / "b.jpg"), (TagMap{{"Make", "One run"}}));
  // The second photo does not try a kept process again, which is also why the warning below
  // appears once. The useless process is ended while the session is still alive.
  EXPECT_EQ(started().size(), 1u);
  EXPECT_TRUE(group_has_ended(started()[0]));
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"utils", "WARNING",
                                    exiftool.string() +
                                        " does not report a command's exit status; each photo is read by a run of its "
                                        "own"}));
}

TEST_F(ExifSessionFailures, TwoThreadsReadThroughOneSessionInTurn) {
  ExifSession session;
  // Each thread adds to its own counter, and the counters are read only after both joins, so the
  // session is the only thing the threads compete for. If answers got crossed, a thread would
  // receive the other photo's model and its count would stay below 5.
  const auto read = [&](const char* name, int& right) {
    for (int k = 0; k < 5; ++k) right += model(session, name) == name;
  };
  int right_a = 0;
  int right_c = 0;
  std::thread first(read, "a.jpg", std::ref(right_a));
  std::thread second(read, "c.jpg", std::ref(right_c));
  first.join();
  second.join();
  EXPECT_EQ(right_a, 5);
  EXPECT_EQ(right_c, 5);
}

TEST(ExtractAttribute, TakesTheFirstPresentKeyWithSuffixElseTheBareDefault) {
  TagMap tags{{"Lens", "50mm"}, {"Empty", ""}, {"ExposureTime", "1/1000"}};
  EXPECT_EQ(extract_attribute(tags, ExifId::LENS_MODEL), "50mm");
  EXPECT_EQ(extract_attribute(tags, {"Lens", "LensModel"}, "--", "!"), "50mm!");
  EXPECT_EQ(extract_attribute(tags, {"ExposureTime"}, "--", "s"), "1/1000s");
  // A key that is present with an empty value still counts as found, so the result is the empty
  // value plus the suffix. The default is used only when no key is present, and then without the
  // suffix.
  EXPECT_EQ(extract_attribute(tags, {"Empty"}, "--", "s"), "s");
  EXPECT_EQ(extract_attribute(tags, {"Missing"}, "--", "s"), "--");
  EXPECT_EQ(extract_attribute(tags, {"Missing", "Other"}), "");
}

// Drops the milliseconds, which the format would otherwise print behind the seconds.
std::string ymdhms(DateTime t) { return date::format("%Y-%m-%d %H:%M:%S", date::floor<std::chrono::seconds>(t)); }

TEST(ParseDatetime, ReadsTheFormsExiftoolPrintsWithoutShiftingByTheOffset) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The offset is checked for form and then dropped: 23:59:59+08:00 stays 23:59:59 on the same
  // day. Missing seconds count as 0 and a missing time as midnight. The expected texts end in
  // three decimals because the result counts milliseconds.
  const Case cases[] = {
      {"2023-01-02 13:04:05", "2023-01-02 13:04:05.000"},
      {"2023-01-02 13:04:05.123+0800", "2023-01-02 13:04:05.123"},
      {"2023-01-02 13:04:05.000-0530", "2023-01-02 13:04:05.000"},
      {"2023-01-02 23:59:59+08:00", "2023-01-02 23:59:59.000"},
      {"2023-01-02 13:04:05Z", "2023-01-02 13:04:05.000"},
      {"2023:01:02 13:04:05", "2023-01-02 13:04:05.000"},
      {"2023-01-02T13:04", "2023-01-02 13:04:00.000"},
      {"2023-01-02T13:04-08", "2023-01-02 13:04:00.000"},
      {"2023/01/02", "2023-01-02 00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(date::format("%Y-%m-%d %H:%M:%S", parse_datetime(c.text)), c.expected);
  }
  for (const char* bad : {"0000:00:00 00:00:00", "2023-13-01 10:00:00", "yesterday", "2023-01-02 13:04:05 junk", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_datetime(bad), Error);
  }
}

// Whatever follows the time is a whole offset or nothing: a sign must be
// followed by two-digit hours, and two-digit minutes if any.
TEST(ParseDatetime, APartialOffsetIsAnUnreadableDate) {
  // "-08" and "-08:00" are whole offsets, but in "-080" a single digit is left after the hours and
  // the whole text is refused. Nothing may follow a "Z", and a date without a time takes no sign
  // either. The message quotes the text in full.
  for (const char* bad : {"2013-07-07 17:20:59-", "2013-07-07 17:20:59+", "2013-07-07 17:20:59.5-",
                          "2013-07-07T17:20-", "2013-07-07 17:20:59-8", "2013-07-07 17:20:59+8",
                          "2013-07-07 17:20:59-8:00", "2013-07-07 17:20:59--08", "2013-07-07 17:20:59-+08",
                          "2013-07-07 17:20:59- 08", "2013-07-07 17:20:59-x", "2013-07-07 17:20:59-08:",
                          "2013-07-07 17:20:59-08:0", "2013-07-07 17:20:59-080", "2013-07-07 17:20:59-08:00:00",
                          "2013-07-07 17:20:59Z-08", "2013-07-07 17:20:590800", "2013-07-07-"}) {
    SCOPED_TRACE(bad);
    testing::expect_error([&] { parse_datetime(bad); },
                          std::string("cannot read \"") + bad + "\" as a date and time");
  }
}

// The local wall clock worked out from UTC and the zone's offset, the way a
// person would, to compare with what the reader gives for "now".
DateTime local_clock() {
  std::time_t t = std::time(nullptr);
  std::tm fields{};
  ::localtime_r(&t, &fields);
  // tm_gmtoff is the number of seconds east of UTC. At 05:00 UTC in a zone of +08:00 it is 28800,
  // which gives 13:00: a wall clock reading like those in photos, not a moment in UTC.
  return DateTime{std::chrono::duration_cast<std::chrono::milliseconds>(
      (std::chrono::system_clock::now() + std::chrono::seconds(fields.tm_gmtoff)).time_since_epoch())};
}

// Expects `read` to give the local time of the moment it ran: no earlier
// than the clock just before the call and no later than just after it.
void expect_now(const std::function<DateTime()>& read) {
  // Equality is allowed on both sides because all three readings can fall within the same
  // millisecond.
  const DateTime before = local_clock();
  const DateTime t = read();
  const DateTime after = local_clock();
  EXPECT_LE(before, t) << ymdhms(before) << " / " << ymdhms(t);
  EXPECT_LE(t, after) << ymdhms(t) << " / " << ymdhms(after);
}

TEST(GetDatetime, ReadsTheTagElseGivesTheCurrentTime) {
  LogCapture log;
  EXPECT_EQ(ymdhms(get_datetime({{"DateTimeOriginal", "2023-01-02 13:04:05.123+0800"}})), "2023-01-02 13:04:05");
  expect_now([] { return get_datetime({}); });
  EXPECT_THAT(log.records(), IsEmpty());

  // A date that is present but unreadable also gives the current time, but leaves an INFO record
  // quoting the text, whereas an absent tag is passed over in silence. The exception of
  // parse_datetime does not reach the caller here.
  expect_now([] { return get_datetime({{"DateTimeOriginal", "0000:00:00 00:00:00"}}); });
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"entity.image_container", "INFO", "Error: 时间格式错误：0000:00:00 00:00:00"}));
}

// A text of nullopt means that the tag is not in the map at all. The info field lists the messages
// expected in the log, in order; an empty list means that nothing may be logged.
struct FocalCase {
  const char* name;
  std::optional<std::string> text;
  std::string focal_length;
  std::string equivalent;
  std::vector<std::string> info;
};

void PrintTo(const FocalCase& c, std::ostream* os) { *os << c.name; }

class FocalLength : public ::testing::TestWithParam<FocalCase> {};

TEST_P(FocalLength, TakesWholeMillimetresAndLogsWhatIsMissing) {
  const FocalCase& c = GetParam();
  TagMap tags;
  if (c.text) tags["FocalLength"] = *c.text;
  LogCapture log;
  EXPECT_EQ(get_focal_length(tags), std::make_pair(c.focal_length, c.equivalent));
  std::vector<LogRecord> expected;
  for (const std::string& message : c.info) expected.push_back({"entity.image_container", "INFO", message});
  EXPECT_EQ(log.records(), expected);
}

// A number counts only if a full stop follows its digits, and the digits before the stop are
// taken. In "18.5 mm (35 mm equivalent: 27.8 mm)" that gives 18 and 27 and passes over the 35 of
// "35 mm". One number fills the focal length and logs the missing equivalent; with none, both
// become "--" and two records follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocalLength,
    ::testing::Values(FocalCase{"WithEquivalent", "50.0 mm (35 mm equivalent: 75.0 mm)", "50", "75", {}},
                      FocalCase{"CutNotRounded", "18.5 mm (35 mm equivalent: 27.8 mm)", "18", "27", {}},
                      FocalCase{"OnlyOneNumber",
                                "5.6 mm",
                                "5",
                                "--",
                                {"ValueError: 不存在 35mm 焦距：['5'] : no 35mm equivalent in \"5.6 mm\""}},
                      FocalCase{"NumberWithoutFullStopIsNotFound",
                                "50 mm",
                                "--",
                                "--",
                                {"ValueError: 不存在焦距：[] : no focal length in \"50 mm\"",
                                 "ValueError: 不存在 35mm 焦距：[] : no 35mm equivalent in \"50 mm\""}},
                      FocalCase{"Absent",
                                std::nullopt,
                                "--",
                                "--",
                                {"ValueError: 不存在焦距：[] : no focal length in \"\"",
                                 "ValueError: 不存在 35mm 焦距：[] : no 35mm equivalent in \"\""}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Gps, FormatsDegreesAndWholeMinutesWithTheHemisphere) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(extract_gps_info("34 deg 3' 27.36\" N, 118 deg 14' 37.26\" W"), Pair("34°3'N", "118°14'W"));
  // Seconds are dropped and not rounded, so 3' 59.99" stays 3 minutes.
  EXPECT_EQ(extract_gps_lat_and_long("34 deg 3' 59.99\" S", "0 deg 0' 0.00\" E"), Pair("34°3'S", "0°0'E"));
  // Digits as written; the hemisphere is the first N/S or E/W anywhere.
  EXPECT_EQ(extract_gps_lat_and_long("North 034 deg 05' 1\"", "deg 1 deg 2 West"), Pair("034°05'N", "1°2'W"));
}

TEST(Gps, TextsWithoutTheExpectedFormFail) {
  struct Case {
    std::string lat_long;  // given to extract_gps_info
    std::string message;
  };
  // The text must split at ", " into exactly two parts, so both a lost comma and a third part
  // fail, with the whole text quoted. After that the message names the half at fault. In 27.36""
  // the first quote is the sign for seconds and the second closes the quotation.
  const Case cases[] = {
      {"34 deg 3' 27.36\" N 118 deg 14' 37.26\" W",
       "GPS position \"34 deg 3' 27.36\" N 118 deg 14' 37.26\" W\" is not a latitude and a longitude joined by \", \""},
      {"1 deg 2 N, 3 deg 4 E, 5",
       "GPS position \"1 deg 2 N, 3 deg 4 E, 5\" is not a latitude and a longitude joined by \", \""},
      {"34 deg 3' 27.36\", 118 deg 14' 37.26\" W", "GPS latitude \"34 deg 3' 27.36\"\" has no N or S"},
      {"34.0576 N, 118 deg 14' W", "GPS latitude \"34.0576 N\" has no \"<degrees> deg <minutes>\""},
      {"34 deg 3' N, 118 deg 14' N", "GPS longitude \"118 deg 14' N\" has no E or W"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat_long);
    try {
      extract_gps_info(c.lat_long);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CalculatePixelCount, WritesMegapixelsWithTwoRoundedDecimals) {
  // A megapixel is a million pixels: 6000 × 4000 is 24,000,000, written as 24.00.
  EXPECT_EQ(calculate_pixel_count(6000, 4000), "24.00 MP");
  EXPECT_EQ(calculate_pixel_count(4032, 3024), "12.19 MP");  // 12.192768
  EXPECT_EQ(calculate_pixel_count(1, 1), "0.00 MP");
  EXPECT_EQ(calculate_pixel_count(8, 1000), "0.01 MP");             // 0.008
  EXPECT_EQ(calculate_pixel_count(100000, 100000), "10000.00 MP");  // no 32-bit overflow
}

}  // namespace
}  // namespace vellora::photo
