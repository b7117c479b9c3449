/*
 * Tests refusal_to_write against a real folder tree, since its answers depend on links, inodes and
 * file types that only the file system can supply. The fixture builds the tree and kept()
 * describes it as the files a command must spare. The tests then ask about targets spelled in
 * various ways and compare the whole refusal line, in Chinese and in English.
 */
#include "app/write_target.h"

#include "lang/messages.h"
#include "support/testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// A working directory with a photo, the settings kept elsewhere through a
// link, a log, an output folder and, elsewhere, the names that lead back to
// them.
class WriteTarget : public ::testing::Test {
protected:
  void SetUp() override {
    write_text(dir() / "input" / "a.jpg", "photo");
    write_text(dir() / "keep" / "settings.yaml", "base: {}\n");
    // The settings have two names, the link and the file it leads to; both must be refused.
    fs::create_symlink(dir() / "keep" / "settings.yaml", dir() / "config.yaml");
    write_text(dir() / "logs" / "all.log", "");
    fs::create_directories(dir() / "output");
    write_text(dir() / "elsewhere" / "old.jsonl", "");
    // A hard link has a path of its own and nothing to resolve, so only the device and inode show
    // that it is the photo.
    fs::create_hard_link(dir() / "input" / "a.jpg", dir() / "elsewhere" / "hard.jpg");
    fs::create_symlink(dir() / "input" / "a.jpg", dir() / "elsewhere" / "to-photo");
    // Leads to a file that nobody keeps, so what refuses it is the check for links itself.
    fs::create_symlink(dir() / "elsewhere" / "old.jsonl", dir() / "elsewhere" / "to-report");
    fs::create_directory_symlink(dir() / "input", dir() / "via");
    // The checks only stat the target and do not open it, so a FIFO without a writer does not
    // block the test.
    ASSERT_EQ(mkfifo((dir() / "elsewhere" / "fifo").c_str(), 0600), 0);
  }

  fs::path dir() const { return m_dir.path(); }

  KeptFiles kept() const {
    // output/a.jpg is not created by SetUp, so it has no inode to compare and must be recognised
    // by its resolved path.
    return {{dir() / "input" / "a.jpg"}, dir() / "input", {dir() / "output" / "a.jpg"}, dir() / "config.yaml",
            {dir() / "logs" / "all.log"}};
  }

  TempDir m_dir;
};

// Several targets break more than one rule, which pins the order of the checks: input/a.jpg also
// lies in the input folder, and elsewhere/to-photo is also a link, yet both are refused as the
// photo. The empty cases show that an existing regular file, a new name in the output folder and a
// new name in the working directory are accepted.
TEST_F(WriteTarget, RefusesWhatTheCommandReadsOrKeepsUnderAnySpellingAndAnythingButARegularFile) {
  struct Case {
    std::string target;
    WrittenFile what;
    // Empty when the target may be written.
    std::string why;
  };
  const Case cases[] = {
      {"input/a.jpg", WrittenFile::Report, "报告文件不能是本次处理的照片"},
      {"input/../input/./a.jpg", WrittenFile::Report, "报告文件不能是本次处理的照片"},
      {"elsewhere/hard.jpg", WrittenFile::Report, "报告文件不能是本次处理的照片"},
      {"elsewhere/to-photo", WrittenFile::Report, "报告文件不能是本次处理的照片"},
      {"via/a.jpg", WrittenFile::Report, "报告文件不能是本次处理的照片"},
      {"input/a.jpg", WrittenFile::Preview, "预览文件不能是要预览的照片"},
      {"keep/settings.yaml", WrittenFile::Report, "报告文件不能是设置文件"},
      {"config.yaml", WrittenFile::Preview, "预览文件不能是设置文件"},
      {"logs/../logs/all.log", WrittenFile::Report, "报告文件不能是日志文件"},
      {"output/a.jpg", WrittenFile::Report, "报告文件不能是本次处理的输出文件"},
      {"via/../output/a.jpg", WrittenFile::Preview, "预览文件不能是处理照片时的输出文件"},
      {"input/new.jsonl", WrittenFile::Report, "报告文件不能放在输入文件夹中"},
      {"via/new.jsonl", WrittenFile::Preview, "预览文件不能放在输入文件夹中"},
      {"elsewhere/to-report", WrittenFile::Report, "报告文件不能是符号链接"},
      {"elsewhere/fifo", WrittenFile::Report, "报告文件不是普通文件"},
      {"elsewhere", WrittenFile::Report, "报告文件不是普通文件"},
      {"/dev/null", WrittenFile::Preview, "预览文件不是普通文件"},
      {"elsewhere/old.jsonl", WrittenFile::Report, ""},
      {"output/report.jsonl", WrittenFile::Report, ""},
      {"new.jsonl", WrittenFile::Preview, ""},
  };
  for (const Case& c : cases) {
    const fs::path target = c.target.front() == '/' ? fs::path(c.target) : dir() / c.target;
    const std::optional<std::string> refusal = refusal_to_write(target, c.what, kept());
    if (c.why.empty()) {
      EXPECT_EQ(refusal, std::nullopt) << c.target;
    } else {
      // The line repeats the target as it was given, with its ".." and links unresolved, although
      // the comparison works on resolved paths.
      EXPECT_EQ(refusal, "参数错误：" + c.why + "：" + target.string()) << c.target;
    }
  }
}

// With no folder on disk there is no inode to match, so the comparison rests on normalised paths:
// later/./input and later/input must come out equal. The second target lies beside the input
// folder and is accepted, although its own folder does not exist either.
TEST_F(WriteTarget, AnInputFolderThatDoesNotExistYetStillTakesNoFile) {
  KeptFiles absent = kept();
  absent.input_dir = dir() / "later" / "input";
  EXPECT_EQ(refusal_to_write(dir() / "later" / "." / "input" / "r.jsonl", WrittenFile::Report, absent),
            "参数错误：报告文件不能放在输入文件夹中：" + (dir() / "later" / "." / "input" / "r.jsonl").string());
  EXPECT_EQ(refusal_to_write(dir() / "later" / "r.jsonl", WrittenFile::Report, absent), std::nullopt);
}

TEST_F(WriteTarget, InEnglishARefusalNamesTheFileItWouldHaveBeenAndTheTarget) {
  // Set before the calls, because the sentence is chosen when refusal_to_write builds the line.
  const lang::LanguageScope scope(lang::Language::English);
  const struct {
    std::string target;
    WrittenFile what;
    std::string line;
  } cases[] = {
      {"input/a.jpg", WrittenFile::Report, "Usage error: the report file cannot be a photo of this run: "},
      {"input/a.jpg", WrittenFile::Preview, "Usage error: the preview file cannot be the photo to preview: "},
      {"output/a.jpg", WrittenFile::Preview, "Usage error: the preview file cannot be an output that a run would write: "},
      {"elsewhere/fifo", WrittenFile::Report, "Usage error: the report file is not a regular file: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_to_write(dir() / c.target, c.what, kept()), c.line + (dir() / c.target).string()) << c.target;
  }
}

}  // namespace
}  // namespace vellora::app
