/*
 * Checks where a message from the image library ends up: at which level and with what text in the
 * log, and whether a photo's DecoderNotices receives it. Some tests send it through g_log(), which
 * relies on the "VIPS" handler being installed beforehand, as no test here does so; others call
 * log_library_message() directly. A DecoderNotices takes warnings while it is alive, so the point
 * where one is declared decides the expected level.
 */
#include "app/library_log.h"

#include "photo/decoder_notices.h"
#include "support/test_log.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace vellora::app {
namespace {

using vellora::testing::LogCapture;
using vellora::testing::LogRecord;

TEST(LibraryLog, LevelsMapToOursAndInformationStaysOutOfInfoLog) {
  struct Case {
    GLogLevelFlags level;
    const char* message;
    const char* expected_level;
  };
  // The two summaries are sent as warnings yet expected at DEBUG, picked out by how their text
  // begins. G_LOG_LEVEL_ERROR cannot be a row, because g_log() aborts the program after such a
  // message.
  const Case cases[] = {
      {G_LOG_LEVEL_INFO, "reducev: 15 point mask", "DEBUG"},
      {G_LOG_LEVEL_DEBUG, "residual reduceh by 0.33", "DEBUG"},
      {G_LOG_LEVEL_MESSAGE, "a message", "INFO"},
      {G_LOG_LEVEL_WARNING, "VipsJpeg: Invalid SOS parameters for sequential JPEG", "WARNING"},
      {G_LOG_LEVEL_WARNING, "read gave 2 warnings", "DEBUG"},
      {G_LOG_LEVEL_WARNING, "error in tile 0 x 16", "DEBUG"},
      {G_LOG_LEVEL_CRITICAL, "vips_image_get: assertion failed", "ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh capture for each case, so the comparison of the whole list also shows that one
    // message leaves exactly one record.
    LogCapture log;
    // Through GLib, as libvips reports: the handler is the one installed at start.
    g_log("VIPS", c.level, "%s", c.message);
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{{"root", c.expected_level, std::string("VIPS: ") + c.message}}));
  }
}

TEST(LibraryLog, DamageReportsGoToThePhotosNoticesAndStayOneRecordEach) {
  // Ends in a line break, which the handler strips; the expected records and notices are without
  // it.
  const std::string report = "VipsJpeg: Corrupt JPEG data: premature end of data segment\n";
  {
    // Without a photo being read, a damage report is a warning like any.
    LogCapture log;
    log_library_message("VIPS", G_LOG_LEVEL_WARNING, report);
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                                 {"root", "WARNING", "VIPS: VipsJpeg: Corrupt JPEG data: premature end of data segment"}}));
  }
  LogCapture log;
  // From here on a photo's notices are alive, so the same report that was a WARNING above drops to
  // DEBUG.
  photo::DecoderNotices notices;
  log_library_message("VIPS", G_LOG_LEVEL_WARNING, report);
  log_library_message("VIPS", G_LOG_LEVEL_WARNING, "VipsJpeg: Invalid SOS parameters for sequential JPEG");
  // Both warnings are taken, but being taken lowers the level only for a damage report; the SOS
  // warning stays a WARNING in the log.
  EXPECT_EQ(notices.warnings(), (std::vector<std::string>{"VipsJpeg: Corrupt JPEG data: premature end of data segment",
                                                          "VipsJpeg: Invalid SOS parameters for sequential JPEG"}));
  std::vector<std::string> damage;
  // Filters with the same predicate the handler uses to choose the level, so the two cannot
  // disagree about what damage is.
  std::ranges::copy_if(notices.warnings(), std::back_inserter(damage), photo::is_damage_report);
  EXPECT_EQ(damage, std::vector<std::string>{"VipsJpeg: Corrupt JPEG data: premature end of data segment"});
  EXPECT_EQ(log.records(),
            (std::vector<LogRecord>{
                {"root", "DEBUG", "VIPS: VipsJpeg: Corrupt JPEG data: premature end of data segment"},
                {"root", "WARNING", "VIPS: VipsJpeg: Invalid SOS parameters for sequential JPEG"}}));
}

TEST(LibraryLog, TheIgnoredNclxNoticeLeavesNoRecordAndReachesNoPhoto) {
  LogCapture log;
  // Alive so that it could take the warning: the handler has to return before it offers the
  // message to the notices, not just skip the log.
  photo::DecoderNotices notices;
  g_log("VIPS", G_LOG_LEVEL_WARNING, "%s", "heifload: ignoring nclx profile");
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(notices.warnings().empty());
}

TEST(LibraryLog, AMessageNamingAFileStaysOnOneLine) {
  LogCapture log;
  // Only line breaks at the end are trimmed, so the one inside the name has to be escaped. So do
  // the escape character and the byte 0xff, which never occurs in valid UTF-8.
  log_library_message("VIPS", G_LOG_LEVEL_WARNING, "unable to open \"a\nb\x1b\xff.png\"");
  EXPECT_EQ(log.records(),
            (std::vector<LogRecord>{{"root", "WARNING", "VIPS: unable to open \"a\\nb\\x1b\\xff.png\""}}));
}

TEST(DecoderNotices, TellDamageFromOtherNotices) {
  for (const char* damage : {"VipsJpeg: Corrupt JPEG data: 12 extraneous bytes before marker 0xd9",
                             "VipsJpeg: Premature end of JPEG file", "IDAT: invalid distance too far back",
                             "Not enough image data", "IDAT: CRC error"}) {
    EXPECT_TRUE(photo::is_damage_report(damage)) << damage;
  }
  // Includes a summary, "read gave 1 warnings": it is no damage report, and the handler lowers it
  // to DEBUG by a check of its own.
  for (const char* notice : {"ignoring nclx profile", "VipsJpeg: Invalid SOS parameters for sequential JPEG",
                             "iCCP: known incorrect sRGB profile", "read gave 1 warnings"}) {
    EXPECT_FALSE(photo::is_damage_report(notice)) << notice;
  }
}

}  // namespace
}  // namespace vellora::app
