/*
 * Compares the progress bar, the pace text and the counts line with their exact expected
 * characters, carriage returns and trailing spaces included. Bars write into string streams, and
 * those whose pace matters read a clock supplied by the test, so no result hangs on real time. The
 * English cases hold a LanguageScope for the length of the test; the others expect the Chinese
 * texts.
 */
#include "app/console.h"

#include "lang/messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

namespace vellora::app {
namespace {

TEST(ProgressBar, RedrawsInPlaceOnATerminalAndPrintsLinesElsewhere) {
  // With 30 cells and 3 photos, each photo done fills 10 cells.
  const std::string empty = "[------------------------------] 0/3";
  const std::string third = "[##########--------------------] 1/3";
  const std::string two_thirds = "[####################----------] 2/3";
  const std::string full = "[##############################] 3/3";
  // The leading line break moves the message off the bar's line on a terminal; elsewhere the bar's
  // line has already ended, so the same break leaves an empty line.
  const std::string failure = "\nError: 文件：./input/b.jpg 处理失败，请检查日志";
  for (bool terminal : {true, false}) {
    std::ostringstream out;
    // A stopped clock: no time passes, so the pace is nought.
    ProgressBar bar(out, 3, terminal, [] { return ProgressBar::Clock::time_point{}; });
    bar.advance();
    bar.print_line(failure);
    bar.advance();
    bar.advance();
    bar.finish();
    if (terminal) {
      const std::string pace = "  0.00 s/张  剩余 00:00";
      // The message is followed by 2/3 directly: printing a line does not redraw the bar, the next
      // advance does. The pace is missing from 0/3 and 1/3, as it needs two photos done.
      EXPECT_EQ(out.str(),
                "\r" + empty + "\r" + third + failure + "\n\r" + two_thirds + pace + "\r" + full + pace + "\n");
    } else {
      EXPECT_EQ(out.str(), empty + "\n" + third + "\n" + failure + "\n" + two_thirds + "\n" + full + "\n");
    }
  }
  std::ostringstream out;
  // A total of nought must still give an empty bar.
  ProgressBar none(out, 0, false);
  none.finish();
  EXPECT_EQ(out.str(), "[------------------------------] 0/0\n");
}

TEST(ProgressBar, ShowsThePaceOnATerminalOnceTwoPhotosAreDone) {
  using namespace std::chrono_literals;
  ProgressBar::Clock::time_point now{};
  std::ostringstream out;
  // The clock captures `now` by reference, so every step added below is time passing for the bar.
  ProgressBar bar(out, 3, true, [&] { return now; });
  now += 1s;
  bar.advance();
  // Brings the elapsed time to exactly 7200 s, which leaves 3600 s, the smallest remainder shown
  // with hours.
  now += 7199s;
  bar.advance();
  now += 3s;
  bar.advance();
  bar.finish();
  // Two photos in 7200 s leave one at 3600 s; three in 7203 s are 2401 s
  // each and none is left. That line is two bytes shorter than the one it
  // covers, so two spaces end it.
  EXPECT_EQ(out.str(), "\r[------------------------------] 0/3\r[##########--------------------] 1/3"
                       "\r[####################----------] 2/3  3600.00 s/张  剩余 1:00:00"
                       "\r[##############################] 3/3  2401.00 s/张  剩余 00:00  \n");

  // Plain lines never show it.
  std::ostringstream lines;
  // This clock moves on a second at each reading, so a pace shown by mistake would appear in the
  // last line.
  ProgressBar plain(lines, 2, false, [&] { return now += 1s; });
  plain.advance();
  plain.advance();
  EXPECT_EQ(lines.str(), "[------------------------------] 0/2\n[###############---------------] 1/2\n"
                         "[##############################] 2/2\n");
}

TEST(PaceText, GivesSecondsAPhotoAndTheTimeLeft) {
  using std::chrono::milliseconds;
  // The rows cover the edges: one photo done gives no text, none left gives 00:00, and 120 photos
  // at 60 s are 7200 s, shown with hours. The last stays just under an hour: 998 photos at 3.5 s
  // are 3493 s, or 58:13.
  const struct {
    milliseconds elapsed;
    std::size_t done, total;
    const char* text;
  } cases[] = {
      {milliseconds(900), 1, 5, ""},
      {milliseconds(840), 2, 40, "  0.42 s/张  剩余 00:16"},
      {milliseconds(5'000), 2, 2, "  2.50 s/张  剩余 00:00"},
      {milliseconds(120'000), 2, 122, "  60.00 s/张  剩余 2:00:00"},
      {milliseconds(7'000), 2, 1000, "  3.50 s/张  剩余 58:13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace_text(c.elapsed, c.done, c.total), c.text) << c.done << "/" << c.total;
  }
}

TEST(CountsLine, InEnglishCountsOnePhotoAndMoreAndNamesTheErrorLogOnlyWhenOneFailed) {
  const lang::LanguageScope scope(lang::Language::English);
  // The log path is resolved against the current folder, so the expected text has to be built at
  // run time.
  const std::string log = (std::filesystem::current_path() / "logs" / "error.log").string();
  const struct {
    RunTotals totals;
    std::string line;
  } cases[] = {
      {{1, 1, 0, false, 0.44}, "1 photo: 1 framed, 0 failed, in 0.4 s; output folder: /work/out"},
      {{2, 2, 0, false, 12.34}, "2 photos: 2 framed, 0 failed, in 12.3 s; output folder: /work/out"},
      {{1, 0, 1, false, 1.0}, "1 photo: 0 framed, 1 failed, in 1.0 s; output folder: /work/out; errors in " + log},
      {{3, 1, 2, false, 2.96}, "3 photos: 1 framed, 2 failed, in 3.0 s; output folder: /work/out; errors in " + log},
  };
  // The "." in the folder is there to be normalised away: the line must say /work/out.
  for (const auto& c : cases) EXPECT_EQ(counts_line(c.totals, "/work/./out"), c.line) << c.totals.photos;
}

TEST(PaceText, InEnglishGivesSecondsAPhotoAndTheTimeLeft) {
  const lang::LanguageScope scope(lang::Language::English);
  EXPECT_EQ(pace_text(std::chrono::milliseconds(840), 2, 40), "  0.42 s/photo  00:16 left");
}

}  // namespace
}  // namespace vellora::app
