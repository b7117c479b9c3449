/*
 * Checks which language is chosen from the raw arguments and the settings files. Each table case
 * builds a temporary folder with up to two config.yaml files, one at its top and one in "w", makes
 * it the current folder and asks for the language. A separate test puts a FIFO and a folder where
 * the settings file is expected.
 */
#include "app/language.h"

#include "support/testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace vellora::app {
namespace {

using lang::Language;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// The current folder for one test, put back after it.
class InFolder {
public:
  // The old folder is saved before the change; if the change throws, the destructor does not run
  // and the current folder is as it was.
  explicit InFolder(const std::filesystem::path& dir) : m_before(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(m_before); }
  // A copy would put the folder back a second time, perhaps in the middle of another test.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

private:
  std::filesystem::path m_before;
};

struct LanguageCase {
  const char* name;
  // config.yaml of the current folder and of the folder "w" ("" for none).
  std::string here;
  std::string there;
  std::vector<std::string> arguments;
  Language expected;
};

class ArgumentsLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ArgumentsLanguage, IsLangElseTheWorkingDirectorysSettingElseChinese) {
  const LanguageCase& c = GetParam();
  TempDir dir;
  if (!c.here.empty()) write_text(dir / "config.yaml", c.here);
  // "w" exists in every case, with or without settings, whereas the folder "missing" is never
  // made.
  std::filesystem::create_directories(dir / "w");
  if (!c.there.empty()) write_text(dir / "w" / "config.yaml", c.there);
  // Declared after `dir`, so it is destroyed first and the process has left the temporary folder
  // before TempDir's destructor runs.
  InFolder in(dir.path());
  EXPECT_EQ(language_of_arguments(c.arguments), c.expected);
}

const std::string EN = "base:\n  language: en\n";
const std::string ZH = "base:\n  language: zh\n";

// Chinese is also the fallback, so a case expecting it proves most where English is within reach.
// LongWorkdir has English in the current folder and Chinese in "w", so reading the wrong file
// would show. MissingWorkdir has English in the current folder too, which must not stand in for
// the folder named by -C.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentsLanguage,
    ::testing::Values(
        LanguageCase{"NothingAnywhere", "", "", {}, Language::Chinese},
        LanguageCase{"SettingsSayEnglish", EN, "", {"run"}, Language::English},
        LanguageCase{"SettingsWithoutTheKey", "base:\n  quality: 90\n", "", {}, Language::Chinese},
        LanguageCase{"LangOverSettings", EN, "", {"run", "--lang", "zh"}, Language::Chinese},
        LanguageCase{"LangWithEquals", ZH, "", {"--lang=en"}, Language::English},
        LanguageCase{"LastLangWins", "", "", {"--lang", "zh", "run", "--lang", "en"}, Language::English},
        LanguageCase{"UnknownLangFallsToSettings", EN, "", {"--lang", "fr"}, Language::English},
        LanguageCase{"WorkdirsSettings", ZH, EN, {"-C", "w", "run"}, Language::English},
        LanguageCase{"WorkdirJoined", "", EN, {"-Cw", "layouts"}, Language::English},
        LanguageCase{"LongWorkdir", EN, ZH, {"run", "--workdir=w"}, Language::Chinese},
        LanguageCase{"MissingWorkdir", EN, "", {"-C", "missing"}, Language::Chinese},
        LanguageCase{"SettingsNotYaml", "base: [\n", "", {}, Language::Chinese},
        LanguageCase{"UnknownCode", "base:\n  language: fr\n", "", {}, Language::Chinese},
        LanguageCase{"CodeNotAText", "base:\n  language: {a: 1}\n", "", {}, Language::Chinese},
        LanguageCase{"AfterDoubleDashIsAPhoto", "", "", {"run", "--", "--lang", "en"}, Language::Chinese}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ArgumentsLanguageOfSpecialFiles, AFifoOrFolderForSettingsIsNotWaitedOnAndGivesChinese) {
  TempDir dir;
  // Makes config.yaml itself a folder, which opens a path that exists but holds no text.
  std::filesystem::create_directories(dir / "folder" / "config.yaml");
  std::filesystem::create_directories(dir / "w");
  // Asserted, since without the FIFO the file would merely be missing, which also gives Chinese,
  // and the test would pass without trying anything.
  ASSERT_EQ(::mkfifo((dir / "w" / "config.yaml").c_str(), 0600), 0);
  InFolder in(dir.path());
  // A FIFO without a writer would hold an ordinary open for ever.
  EXPECT_EQ(language_of_arguments({"-C", "w", "run"}), Language::Chinese);
  EXPECT_EQ(language_of_arguments({"-C", "folder"}), Language::Chinese);
}

}  // namespace
}  // namespace vellora::app
