/*
 * Runs the atomic writer, the sweep of leftover temporaries, folder creation and the file system
 * flush against real files in a temporary folder, then checks what is left there. Whole folder
 * listings, modes and contents are compared, so a stray temporary or a changed neighbour shows up
 * as well as a wrong target. Two tests fork a child that lowers its own file size limit, to make a
 * write fail or die halfway without limiting the test process. The umask belongs to the whole
 * process, so the tests that change it put the old one back.
 */
#include "util/atomic_file.h"

#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using testing::ended_process;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Follows symbolic links, as stat() does, so a link gives the mode of its target. The mask drops
// the file type bits, which lets a regular file of mode 0640 compare equal to plain 0640.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st.st_mode & 07777;
}

// Sorted, because a directory iterator promises no order and the tests compare with fixed lists.
// Names that start with a dot are listed too, so a leftover temporary is seen.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// Every entry below `dir`: a link by what it points at, a file by its mode
// and content.
using Contents = std::map<std::string, std::string>;
// Links are asked about first, because is_regular_file() follows them and would record a link to a
// photo as the photo. Folders get no entry of their own. The mode appears in decimal: a file of
// mode 0600 holding "old" is recorded as "384 old".
Contents contents_of(const fs::path& dir) {
  Contents contents;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    if (e.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      contents[name] = std::to_string(mode_of(e.path())) + " " + read_text(e.path());
    }
  }
  return contents;
}

class AtomicFileTest : public ::testing::Test {
protected:
  // The mode is set after the text is written, so it is exact whatever the umask, and a mode
  // without write permission does not keep the text out.
  fs::path file(const std::string& text, mode_t mode = 0644) {
    fs::path path = m_dir / "config.yaml";
    write_text(path, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  TempDir m_dir;
};

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndANewFileFollowsTheUmask) {
  for (mode_t mode : {0600, 0640, 0755, 0200}) {
    fs::path path = file("old\n", mode);
    write_file_atomically(path, "new\n", Durability::Flushed, Links::Follow);
    // Checked before the chmod below, which is needed because an ordinary user could not read back
    // a file of mode 0200.
    EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(read_text(path), "new\n") << std::oct << mode;
  }
  // 0666 less 027 is 0640: the group loses write permission and others lose everything.
  const mode_t old_mask = ::umask(027);
  write_file_atomically(m_dir / "fresh.txt", "x", Durability::Flushed, Links::Follow);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(m_dir / "fresh.txt"), 0640u);
}

TEST_F(AtomicFileTest, NewFilesWrittenFromTwoThreadsAtOnceFollowTheUmaskAndLeaveItAsItWas) {
  const mode_t old_mask = ::umask(027);
  // Finding out the umask by setting it would give the other thread a moment with the wrong mask,
  // and two such calls could leave the wrong one behind. 150 writes on each thread give that
  // overlap many chances to show.
  const auto write_many = [this](const std::string& prefix) {
    for (int i = 0; i < 150; ++i) {
      write_file_atomically(m_dir / (prefix + std::to_string(i)), "x", Durability::Cached, Links::Replace);
    }
  };
  std::thread other(write_many, "a");
  write_many("b");
  other.join();
  // umask() returns the mask it replaces, so one call both restores the old mask and tells what
  // the writers left in force.
  const mode_t mask_after = ::umask(old_mask);
  EXPECT_EQ(mask_after, 027u);
  std::size_t checked = 0;
  for (const auto& e : fs::directory_iterator(m_dir.path())) {
    EXPECT_EQ(mode_of(e.path()), 0640u) << e.path().filename();
    ++checked;
  }
  // The prefixes keep the two threads' names apart, so 2 x 150 files must be there; a lost file or
  // a leftover temporary would change the count.
  EXPECT_EQ(checked, 300u);
}

TEST_F(AtomicFileTest, StreamedContentArrivesWholeAndAFailingWriterLeavesTheOldFile) {
  const fs::path path = file("old\n");
  // The empty piece in the middle must neither end the content nor count as a failed write.
  write_file_atomically(
      path, [](const WriteBytes& write) { for (const char* piece : {"one ", "", "two ", "three\n"}) write(piece); },
      Durability::Cached, Links::Replace);
  EXPECT_EQ(read_text(path), "one two three\n");

  // Not derived from std::exception, so it arrives as Refused only if the writer lets exceptions
  // of any type through unwrapped.
  struct Refused {};
  EXPECT_THROW(write_file_atomically(
                   path,
                   [](const WriteBytes& write) {
                     write("half of it");
                     throw Refused{};
                   },
                   Durability::Cached, Links::Replace),
               Refused);
  EXPECT_EQ(read_text(path), "one two three\n");
  EXPECT_EQ(names_in(m_dir.path()), Names{"config.yaml"});
}

TEST_F(AtomicFileTest, SymbolicLinkIsWrittenThroughToItsTarget) {
  // work/config.yaml -> work/mid.yaml -> ../real/settings.yaml
  fs::create_directories(m_dir / "work");
  write_text(m_dir / "real" / "settings.yaml", "old\n");
  ::chmod((m_dir / "real" / "settings.yaml").c_str(), 0600);
  // A relative link is resolved from the folder that holds it, not from the working directory.
  // With two links in a row, a writer that resolved just the first would replace mid.yaml by a
  // file.
  fs::create_symlink("../real/settings.yaml", m_dir / "work" / "mid.yaml");
  fs::create_symlink("mid.yaml", m_dir / "work" / "config.yaml");

  write_file_atomically(m_dir / "work" / "config.yaml", "new\n", Durability::Flushed, Links::Follow);

  EXPECT_TRUE(fs::is_symlink(m_dir / "work" / "config.yaml"));
  EXPECT_EQ(fs::read_symlink(m_dir / "work" / "config.yaml"), "mid.yaml");
  EXPECT_TRUE(fs::is_symlink(m_dir / "work" / "mid.yaml"));
  EXPECT_EQ(read_text(m_dir / "real" / "settings.yaml"), "new\n");
  EXPECT_EQ(mode_of(m_dir / "real" / "settings.yaml"), 0600u);
  // Both folders are listed, so a temporary left beside the link is noticed as well as one left
  // beside the real file.
  EXPECT_EQ(names_in(m_dir / "work"), (Names{"config.yaml", "mid.yaml"}));
  EXPECT_EQ(names_in(m_dir / "real"), (Names{"settings.yaml"}));

  // A link whose target does not exist yet creates the target.
  fs::create_symlink("real/later.yaml", m_dir / "dangling.yaml");
  write_file_atomically(m_dir / "dangling.yaml", "made\n", Durability::Flushed, Links::Follow);
  EXPECT_TRUE(fs::is_symlink(m_dir / "dangling.yaml"));
  EXPECT_EQ(read_text(m_dir / "real" / "later.yaml"), "made\n");
}

TEST_F(AtomicFileTest, ReadOnlyAndOddFilesAreRefusedAndLeftAsTheyWere) {
  const std::string name = (m_dir / "config.yaml").string();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string error;
    const char* kept;  // a read-only file that must stay as it was, or null
    bool link;         // refused only when links are followed; else replaced
  };
  // The expected texts all name config.yaml, the path the caller gave, even where the file that
  // causes the refusal lies behind a link.
  const std::vector<Case> cases = {
      {"read-only file", [&](const fs::path&) { file("old\n", 0444); },
       "cannot write " + name + ": the file is read-only", "config.yaml", false},
      {"link to a read-only file",
       [&](const fs::path& p) {
         write_text(m_dir / "target.yaml", "old\n");
         ::chmod((m_dir / "target.yaml").c_str(), 0444);
         fs::create_symlink("target.yaml", p);
       },
       "cannot write " + name + ": the file is read-only", "target.yaml", true},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "cannot write " + name + ": not a regular file", nullptr, false},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "cannot write " + name + ": not a regular file",
       nullptr, false},
      {"link to a folder",
       [&](const fs::path& p) {
         fs::create_directory(m_dir / "folder");
         fs::create_symlink("folder", p);
       },
       "cannot write " + name + ": not a regular file", nullptr, true},
      {"link loop", [](const fs::path& p) { fs::create_symlink("config.yaml", p); },
       "cannot write " + name + ": too many levels of symbolic links", nullptr, true},
  };
  for (const Links links : {Links::Follow, Links::Replace}) {
    for (const Case& c : cases) {
      // With links replaced, the three link cases would succeed, so they run once and the other
      // three run under both settings: nine runs in all.
      if (c.link && links == Links::Replace) continue;
      SCOPED_TRACE(std::string(c.what) + (links == Links::Follow ? ", links followed" : ", links replaced"));
      // The cases reuse the same names, so each run starts from an empty folder. A link is removed
      // itself, not what it points at.
      for (const auto& e : fs::directory_iterator(m_dir.path())) fs::remove_all(e.path());
      const fs::path path = m_dir / "config.yaml";
      c.make(path);
      // Taken after make(), so the listing holds what the case itself created and differs later
      // only by what the write added or removed.
      const Names before = names_in(m_dir.path());
      try {
        write_file_atomically(path, "new\n", Durability::Flushed, links);
        ADD_FAILURE() << "written";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      EXPECT_EQ(names_in(m_dir.path()), before);
      if (c.kept != nullptr) {
        EXPECT_EQ(read_text(m_dir / c.kept), "old\n");
        EXPECT_EQ(mode_of(m_dir / c.kept), 0444u);
      }
    }
  }
}

TEST_F(AtomicFileTest, ReplacingALinkNeverTouchesWhatItPointsAt) {
  // work/out.jpg is the link; outside/ holds what it may lead to.
  struct Case {
    const char* what;
    const char* link_to;
  };
  const std::vector<Case> cases = {
      {"link to a file", "../outside/photo.jpg"},
      {"link to a read-only file", "../outside/read-only.jpg"},
      {"link to a link", "../outside/to-photo.jpg"},
      {"dangling link", "../outside/missing.jpg"},
      {"link to a folder", "../outside"},
      {"link to itself", "out.jpg"},
  };
  // Under this mask a new file gets 0640, which differs from the 0600 and 0444 of the files
  // outside, so a mode copied through the link would be noticed.
  const mode_t old_mask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(m_dir.path())) fs::remove_all(e.path());
    fs::create_directories(m_dir / "work");
    write_text(m_dir / "outside" / "photo.jpg", "old\n");
    ::chmod((m_dir / "outside" / "photo.jpg").c_str(), 0600);
    write_text(m_dir / "outside" / "read-only.jpg", "old\n");
    ::chmod((m_dir / "outside" / "read-only.jpg").c_str(), 0444);
    fs::create_symlink("photo.jpg", m_dir / "outside" / "to-photo.jpg");
    const fs::path path = m_dir / "work" / "out.jpg";
    fs::create_symlink(c.link_to, path);
    // Holds modes and link targets as well as text, so a chmod through the link, or a missing.jpg
    // created through the dangling one, would also make the comparison fail.
    const Contents outside = contents_of(m_dir / "outside");

    write_file_atomically(path, "new\n", Durability::Cached, Links::Replace);

    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_text(path), "new\n");
    // A new file: the mode of whatever the link led to is not taken over.
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(names_in(m_dir / "work"), (Names{"out.jpg"}));
    EXPECT_EQ(contents_of(m_dir / "outside"), outside);
  }
  ::umask(old_mask);
}

TEST_F(AtomicFileTest, TemporaryNameFitsBesideTheLongestTargetNameAndNeverStays) {
  // As long as a file name may be; "." + name + ".tmp" would not be.
  const std::string longest = std::string(251, 'a') + ".jpg";
  // 251 letters and the 4 characters of ".jpg" make 255, the usual limit for a name; a dot in
  // front and ".tmp" behind would make it 260.
  const fs::path path = m_dir / longest;
  write_file_atomically(path, "old\n", Durability::Cached, Links::Replace);
  EXPECT_EQ(names_in(m_dir.path()), (Names{longest}));
  ::chmod(path.c_str(), 0604);
  write_file_atomically(path, "new\n", Durability::Cached, Links::Replace);
  EXPECT_EQ(names_in(m_dir.path()), (Names{longest}));
  EXPECT_EQ(read_text(path), "new\n");
  EXPECT_EQ(mode_of(path), 0604u);

  // A write that fails halfway (the file size limit, without the signal)
  // leaves the old file and no temporary.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {
      16 * 1024, 16 * 1024
    };
    setrlimit(RLIMIT_FSIZE, &small);
    // With the signal ignored, writing past the limit fails with EFBIG, "File too large", instead
    // of killing the child. The content is 64 KiB and the limit 16 KiB, so the failure comes with
    // part of the temporary already written.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
      write_file_atomically(path, std::string(64 * 1024, 'x'), Durability::Cached, Links::Replace);
    } catch (const Error& e) {
      // _exit() runs no destructors or exit handlers, so the child cannot remove the folder it
      // shares with the parent or print buffered test output a second time. The exit status is all
      // it reports back.
      _exit(std::string(e.what()) == "cannot write " + path.string() + ": write: File too large" ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error text, 2: no error";
  EXPECT_EQ(names_in(m_dir.path()), (Names{longest}));
  EXPECT_EQ(read_text(path), "new\n");
}

TEST_F(AtomicFileTest, KilledWritesLeaveTemporariesNamedAfterTheirWriter) {
  const fs::path path = file("old\n");
  std::vector<std::string> writers;
  for (int kill = 0; kill < 3; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed by SIGXFSZ halfway through the temporary file, without a core.
      struct rlimit none {};
      setrlimit(RLIMIT_CORE, &none);
      struct rlimit small {
        16 * 1024, 16 * 1024
      };
      setrlimit(RLIMIT_FSIZE, &small);
      // Set explicitly because a child inherits ignored signals; were this one ignored, the write
      // would throw and clean up instead of being killed.
      std::signal(SIGXFSZ, SIG_DFL);
      // Death by a signal runs no catch block or destructor, so the temporary stays behind.
      write_file_atomically(path, std::string(64 * 1024, 'x'), Durability::Flushed, Links::Follow);
      _exit(0);
    }
    int status = 0;
    // Also reaps the child. A child not waited for keeps its process id as a zombie, and the sweep
    // below could take its writer for a running one.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut short";
    writers.push_back(std::to_string(child));
  }
  EXPECT_EQ(read_text(path), "old\n");
  Names names = names_in(m_dir.path());
  ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
  // A dot sorts before letters, so the three temporaries come first and the settings file last.
  EXPECT_EQ(names.back(), "config.yaml");
  names.pop_back();
  std::vector<std::string> found;
  for (const std::string& name : names) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(name, m, std::regex(R"(\.vellora-(\d+)-[A-Za-z0-9]{6}\.tmp)"))) << name;
    if (!m.empty()) found.push_back(m[1]);
  }
  // Both lists are sorted as text, because the order of forking may differ from it: 999 comes
  // before 1000 as a number but after it as text.
  std::sort(found.begin(), found.end());
  std::sort(writers.begin(), writers.end());
  EXPECT_EQ(found, writers);

  // Their writers are gone, so they go; the settings file stays.
  EXPECT_EQ(remove_stale_temporaries(m_dir.path()), 3u);
  EXPECT_EQ(names_in(m_dir.path()), (Names{"config.yaml"}));
}

TEST_F(AtomicFileTest, SweepRemovesExactlyTheTemporariesOfProcessesThatNoLongerRun) {
  const std::string dead = std::to_string(ended_process());
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  // Each refused name differs from the removable one in a single detail: the process id, five or
  // seven characters instead of six, an underscore among them, or a changed prefix, separator or
  // ending. A leading zero gives the same number and must still be refused, and so must a minus
  // sign, as kill() takes negative ids for process groups. The twenty-digit id does not fit even
  // in 64 bits and must not wrap round to some other process.
  const std::vector<Case> cases = {
      {".vellora-" + dead + "-a1B2c3.tmp", true},
      {".vellora-" + live + "-a1B2c3.tmp", false},
      // The first process of the system, always running.
      {".vellora-1-a1B2c3.tmp", false},
      {".vellora-" + dead + "-a1B2c.tmp", false},
      {".vellora-" + dead + "-a1B2c3d.tmp", false},
      {".vellora-" + dead + "-a1B_c3.tmp", false},
      {".vellora-0" + dead + "-a1B2c3.tmp", false},
      {".vellora--" + dead + "-a1B2c3.tmp", false},
      {".vellora-" + dead + "x-a1B2c3.tmp", false},
      {".vellora-" + dead + "-a1B2c3.tmp.1", false},
      {".vellora-" + dead + "-a1B2c3.TMP", false},
      {"vellora-" + dead + "-a1B2c3.tmp", false},
      {".vellora-" + dead + "a1B2c3.tmp", false},
      {".vellora-99999999999999999999-a1B2c3.tmp", false},
  };
  for (const Case& c : cases) write_text(m_dir / c.name, "part");
  // A link of the name goes itself; the file it leads to stays.
  write_text(m_dir / "outside" / "keep.jpg", "keep");
  // "link00", "link01", "dir000" and "below0" all have six letters or digits, so these names match
  // the pattern, and only the kind of entry or its place decides.
  fs::create_symlink("outside/keep.jpg", m_dir / (".vellora-" + dead + "-link00.tmp"));
  fs::create_symlink("outside/missing.jpg", m_dir / (".vellora-" + dead + "-link01.tmp"));
  // A folder of the name is kept, and a sub-folder is not searched.
  fs::create_directories(m_dir / (".vellora-" + dead + "-dir000.tmp"));
  write_text(m_dir / "outside" / (".vellora-" + dead + "-below0.tmp"), "part");

  // The one plain file marked as removed and the two links, of which one is dangling.
  EXPECT_EQ(remove_stale_temporaries(m_dir.path()), 3u);

  for (const Case& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(m_dir / c.name)), !c.removed) << c.name;
  // symlink_status() looks at the link itself; plain exists() would follow it and report a
  // dangling link as gone even if it were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / (".vellora-" + dead + "-link00.tmp"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / (".vellora-" + dead + "-link01.tmp"))));
  EXPECT_TRUE(fs::is_directory(m_dir / (".vellora-" + dead + "-dir000.tmp")));
  EXPECT_EQ(names_in(m_dir / "outside"), (Names{".vellora-" + dead + "-below0.tmp", "keep.jpg"}));
  EXPECT_EQ(read_text(m_dir / "outside" / "keep.jpg"), "keep");

  EXPECT_EQ(remove_stale_temporaries(m_dir / "none"), 0u);
}

TEST_F(AtomicFileTest, CreateFolderMakesParentsAndLeavesWhatExists) {
  create_folder(m_dir / "a" / "b", "output folder");
  EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b"));
  write_text(m_dir / "file", "kept");
  create_folder(m_dir / "file", "output folder");  // something exists there: left alone
  EXPECT_EQ(read_text(m_dir / "file"), "kept");
  try {
    // A regular file stands where a parent folder is needed, so creation fails; the message must
    // name the whole path asked for, not the parent in the way.
    create_folder(m_dir / "file" / "sub", "output folder");
    ADD_FAILURE() << "created";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create output folder " + (m_dir / "file" / "sub").string() + ": Not a directory");
  }
}

TEST_F(AtomicFileTest, FlushOfAFolderThatIsNotThereNamesIt) {
  // For a folder that exists, the test can only check that nothing is thrown.
  flush_file_system(m_dir.path());
  try {
    flush_file_system(m_dir / "none");
    ADD_FAILURE() << "flushed";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot flush the writes to " + (m_dir / "none").string() + ": No such file or directory");
  }
}

}  // namespace
}  // namespace vellora
