/*
 * Checks the catalogue reader against files that msgfmt compiles on the spot, and the plural rules
 * on header strings alone. compiled() writes a .po text to a temporary folder, runs msgfmt on it
 * and returns the .mo bytes; the tests look texts up in them, list their entries, or damage single
 * bytes to see which error comes out. Each test keeps the bytes in a named string, as a Catalogue
 * points into them.
 */
#include "lang/catalogue.h"

#include "support/testutil.h"
#include "util/process.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::lang {
namespace {

using vellora::testing::read_text;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// A catalogue of a language with three plural forms, as translators write
// them, with a context, an empty translation and a text over two lines.
constexpr const char* THREE_FORMS_PO = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

msgid "照片"
msgstr "zdjęcie"

msgctxt "menu"
msgid "照片"
msgstr "Zdjęcia"

msgid "{} 张照片"
msgid_plural "{} 张照片"
msgstr[0] "{} zdjęcie"
msgstr[1] "{} zdjęcia"
msgstr[2] "{} zdjęć"

msgid "未译"
msgstr ""

msgid "两行"
msgstr "line one\n"
"line two"
)";

// The bytes msgfmt makes of `po` in the byte order given.
std::string compiled(const std::string& po, const std::string& endianness) {
  TempDir dir;
  write_text(dir / "in.po", po);
  const std::optional<std::filesystem::path> msgfmt = process::find_program("msgfmt");
  EXPECT_TRUE(msgfmt) << "msgfmt is not on the search path";
  // Returns empty bytes rather than asserting, as gtest's ASSERT macros need a function returning
  // void. The failure is already recorded above.
  if (!msgfmt) return {};
  const process::Result result =
      process::run(*msgfmt, {"--endianness=" + endianness, "-o", (dir / "out.mo").string(), (dir / "in.po").string()});
  EXPECT_TRUE(result.succeeded()) << "msgfmt: " << result.describe_end();
  return read_text(dir / "out.mo");
}

// The parameter is the byte order handed to msgfmt, so one of the two runs goes through the
// swapped reading whatever the machine.
class MessageCatalogueByteOrder : public ::testing::TestWithParam<std::string> {};

TEST_P(MessageCatalogueByteOrder, FindsTextsByIdAndContextAndFormsByThePluralRule) {
  const std::string bytes = compiled(THREE_FORMS_PO, GetParam());
  const Catalogue catalogue(bytes);
  EXPECT_STREQ(catalogue.find("", "照片"), "zdjęcie");
  EXPECT_STREQ(catalogue.find("menu", "照片"), "Zdjęcia");
  EXPECT_STREQ(catalogue.find("", "两行"), "line one\nline two");
  EXPECT_EQ(catalogue.find("", "未译"), nullptr) << "an empty translation is none";
  EXPECT_EQ(catalogue.find("", "不在"), nullptr);
  // A context that does not exist finds nothing, even though the id exists without one: there is
  // no fallback.
  EXPECT_EQ(catalogue.find("other", "照片"), nullptr);

  struct Count {
    unsigned long n;
    const char* form;
  };
  // 12 and 112 end in 2 but leave 12 after % 100, neither below 10 nor from 20 up, so they take
  // form 2; 22 passes the >= 20 test and takes form 1.
  for (const Count& c : {Count{1, "{} zdjęcie"}, Count{2, "{} zdjęcia"}, Count{4, "{} zdjęcia"}, Count{5, "{} zdjęć"},
                         Count{12, "{} zdjęć"}, Count{22, "{} zdjęcia"}, Count{112, "{} zdjęć"}, Count{0, "{} zdjęć"}}) {
    EXPECT_STREQ(catalogue.find_plural("", "{} 张照片", c.n), c.form) << "n = " << c.n;
  }
  EXPECT_EQ(catalogue.find_plural("", "不在", 2), nullptr);
}

// The generator supplies readable suffixes for the test names, which gtest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Both, MessageCatalogueByteOrder, ::testing::Values("little", "big"),
                         [](const auto& p) { return p.param == "little" ? "LittleEndian" : "BigEndian"; });

TEST(MessageCatalogue, ListsEveryEntryButTheHeaderWithItsPluralIdAndForms) {
  const std::string bytes = compiled(THREE_FORMS_PO, "little");
  const Catalogue catalogue(bytes);
  EXPECT_NE(catalogue.header().find("nplurals=3"), std::string_view::npos);
  // The entries come in no set order, so the loop recognises them by content, and these flags
  // prove that the two special ones were met at all.
  bool saw_plural = false;
  bool saw_context = false;
  const auto entries = catalogue.entries();
  // msgfmt leaves the untranslated entry out.
  EXPECT_EQ(entries.size(), 4u);
  for (const Catalogue::Entry& e : entries) {
    if (e.msgid == "{} 张照片") {
      saw_plural = true;
      EXPECT_EQ(e.plural_id, "{} 张照片");
      // Asserted, not expected: the next line indexes the third form.
      ASSERT_EQ(e.forms.size(), 3u);
      EXPECT_EQ(e.forms[2], "{} zdjęć");
    } else {
      // Among the rest is the entry in the "menu" context, whose plural id must be empty as well.
      EXPECT_TRUE(e.plural_id.empty()) << e.msgid;
    }
    if (e.context == "menu") {
      saw_context = true;
      EXPECT_EQ(e.msgid, "照片");
    }
  }
  EXPECT_TRUE(saw_plural);
  EXPECT_TRUE(saw_context);
}

// The .po text here has no header entry, so the default rule answers form 0 even for 7.
TEST(MessageCatalogue, WithoutAPluralRuleTakesTheFirstForm) {
  const std::string bytes = compiled(R"(msgid "{} 张"
msgid_plural "{} 张"
msgstr[0] "{} one"
msgstr[1] "{} many"
)",
                                     "little");
  const Catalogue catalogue(bytes);
  EXPECT_STREQ(catalogue.find_plural("", "{} 张", 7), "{} one");
}

TEST(MessageCatalogue, RefusesBytesThatAreNoCatalogueNamingWhatIsWrong) {
  const std::string good = compiled(THREE_FORMS_PO, "little");
  std::string entry_past_end = good;
  // The first entry's id offset (the originals table starts at byte 28).
  entry_past_end[32] = '\xff';
  // With 0xff in byte 32 and 0x7f in byte 35 the little-endian offset becomes 0x7fffffff, far past
  // the data.
  entry_past_end[33] = '\xff';
  entry_past_end[34] = '\xff';
  entry_past_end[35] = '\x7f';
  std::string revision = good;
  // The revision word takes bytes 4 to 7, low byte first, so byte 6 is the low byte of its upper
  // half and the major revision becomes 2.
  revision[6] = 2;
  std::string count = good;
  // The entry count starts at byte 8; three bytes of 0xff make it 0xffffff = 16777215, whose
  // tables cannot fit.
  count[8] = '\xff';
  count[9] = '\xff';
  count[10] = '\xff';
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The sizes 27 and 28 sit on both sides of the length check: the longer one gets through to the
  // magic number. Cutting the last byte of a good file removes the NUL that closes the last
  // entry's text.
  for (const Case& c : {
           Case{"", "catalogue of 0 bytes is too short"},
           Case{std::string(28, 'x'), "not a compiled message catalogue"},
           Case{good.substr(0, 27), "catalogue of 27 bytes is too short"},
           Case{revision, "catalogue revision 2 is not known"},
           Case{count, "catalogue's 16777215 entries do not fit its " + std::to_string(good.size()) + " bytes"},
           Case{entry_past_end, "catalogue entry 0's id points past the end of the data"},
           Case{good.substr(0, good.size() - 1), "catalogue entry 4's text points past the end of the data"},
       }) {
    // Reaching ADD_FAILURE means the constructor accepted the bytes. The whole message is
    // compared, so a refusal for another reason fails too.
    try {
      Catalogue catalogue(c.bytes);
      ADD_FAILURE() << "read: " << c.message;
    } catch (const CatalogueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(PluralRule, PicksTheFormOfEachCountAsTheCExpressionSays) {
  struct Case {
    const char* header;
    std::vector<std::pair<unsigned long, std::size_t>> forms;
  };
  // Each header is paired with counts and the form each must give. In "n == 1 || n == 2 && 0" the
  // count 1 gives 1 only because && binds tighter; grouped the other way the result would be 0. In
  // "10 - n < 5" the count 6 gives 4 < 5 and the count 5 gives 5 < 5.
  const Case cases[] = {
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {2, 0}}},
      {" nplurals = 2 ; plural = (n != 1) ", {{0, 1}, {1, 0}, {2, 1}}},
      {"nplurals=2; plural=n>1;", {{0, 0}, {1, 0}, {2, 1}}},
      // Arabic's six forms: ?: nested on the right, % and comparisons.
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {110, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}}},
      // Precedence: * before +, + before <, && before ||, ! binds tightest.
      {"nplurals=9; plural=1 + 2 * n;", {{0, 1}, {3, 7}}},
      {"nplurals=2; plural=n == 1 || n == 2 && 0;", {{1, 1}, {2, 0}}},
      {"nplurals=2; plural=!n;", {{0, 1}, {5, 0}}},
      {"nplurals=2; plural=10 - n < 5;", {{6, 1}, {5, 0}}},
      // Division by zero gives 0; a value past the forms picks form 0.
      {"nplurals=3; plural=n / 0 + n % 0;", {{7, 0}}},
      {"nplurals=2; plural=n;", {{1, 1}, {2, 0}}},
  };
  for (const Case& c : cases) {
    const PluralRule rule(c.header);
    for (const auto& [n, form] : c.forms) EXPECT_EQ(rule.form_for(n), form) << c.header << " n = " << n;
  }
}

TEST(PluralRule, RefusesARuleItCannotReadNamingThePlace) {
  struct Case {
    std::string header;
    std::string message;
  };
  // Of the 100 parentheses 65 are consumed before the depth passes 64, which is why the error
  // names character 66. "nplurals=2; plural=" is 19 characters long, so substr(19) below is the
  // rule alone.
  const std::string deep = "nplurals=2; plural=" + std::string(100, '(') + "n" + std::string(100, ')');
  // Positions count from 1 within the trimmed rule, not the header. "n ? 1" has five characters,
  // so the missing ':' is reported at 6.
  for (const Case& c : {
           Case{"nplurals=2; plural=(n != 1", "plural rule '(n != 1': '(' without ')' at character 8"},
           Case{"nplurals=2; plural=n ? 1", "plural rule 'n ? 1': '?' without ':' at character 6"},
           Case{"nplurals=2; plural=n = 1", "plural rule 'n = 1': unexpected text at character 3"},
           Case{"nplurals=2; plural=m", "plural rule 'm': unexpected character at character 1"},
           Case{"nplurals=2; plural=n +", "plural rule 'n +': expression ends early at character 4"},
           Case{"nplurals=2; plural=99999999999999999999999", "plural rule '99999999999999999999999': number too "
                                                             "large at character 20"},
           Case{deep, "plural rule '" + deep.substr(19) + "': expression nested too deeply at character 66"},
           Case{"plural=n", "Plural-Forms 'plural=n' lacks nplurals or plural"},
           Case{"nplurals=0; plural=0", "Plural-Forms 'nplurals=0; plural=0': nplurals is not a number from 1 to 100"},
           Case{"nplurals=two; plural=0",
                "Plural-Forms 'nplurals=two; plural=0': nplurals is not a number from 1 to 100"},
           Case{"nplurals 2", "Plural-Forms 'nplurals 2': 'nplurals 2' is not NAME=VALUE"},
       }) {
    try {
      PluralRule rule(c.header);
      ADD_FAILURE() << "read: " << c.header;
    } catch (const CatalogueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace vellora::lang
