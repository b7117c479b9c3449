/*
 * Checks the two embedded catalogues against each other and the lookup functions against known
 * texts. placeholders() reduces a text to the list of its fields, which the catalogue test
 * compares between an id and its forms, and has_han() finds Chinese left in English texts. The
 * lookup test changes the global language through LanguageScope, so the change ends with its
 * block.
 */
#include "lang/messages.h"

#include "support/han.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vellora::lang {
namespace {

// The fmt replacement fields of `text` in order ("{}", "{:.1f}"), the
// escaped braces "{{" and "}}" left out.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      // A doubled brace is literal text; both are skipped, or the second would be taken for the
      // start of a field.
      if (i + 1 < text.size() && text[i + 1] == '{') {
        ++i;
        continue;
      }
      const std::size_t end = text.find('}', i);
      // The field keeps both its braces. One that is never closed runs to the end of the text, so
      // it still shows up in a comparison.
      fields.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i + 1));
      if (end == std::string_view::npos) break;
      i = end;
    } else if (text[i] == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      ++i;
    }
  }
  return fields;
}

bool has_han(std::string_view text) { return !vellora::testing::first_han(text).empty(); }

TEST(Placeholders, AreTheReplacementFieldsButNotEscapedBraces) {
  EXPECT_EQ(placeholders("共 {} 张，用时 {:.1f} 秒 {{x}}"), (std::vector<std::string>{"{}", "{:.1f}"}));
  EXPECT_TRUE(placeholders("no fields").empty());
  EXPECT_TRUE(has_han("共"));
  // The brackets 【 and 】 must not count as Han, since English texts may keep them.
  EXPECT_FALSE(has_han("【1】 photos"));
}

// Every id of either catalogue is in the other, and each English text has
// the placeholders of its id in the same order, so that no text is missing
// in a run and none fails to format with the arguments the code passes.
TEST(EmbeddedCatalogues, HoldTheSameIdsAndEveryTextTheIdsPlaceholders) {
  const Catalogue& chinese = catalogue_of(Language::Chinese);
  const Catalogue& english = catalogue_of(Language::English);
  ASSERT_FALSE(chinese.entries().empty());
  EXPECT_EQ(chinese.plural_rule().forms(), 1u);
  EXPECT_EQ(english.plural_rule().forms(), 2u);
  // Each catalogue is walked once and searched once, so an id missing on either side is found;
  // `name` is the one searched.
  for (const auto& [one, other, name] : {std::tuple{&chinese, &english, "English"}, {&english, &chinese, "Chinese"}}) {
    for (const Catalogue::Entry& entry : one->entries()) {
      const std::string id = entry.context.empty() ? std::string(entry.msgid)
                                                   : std::string(entry.context) + "|" + std::string(entry.msgid);
      // Only the presence of the entry matters here, so the count 1 is arbitrary.
      const char* found = entry.plural_id.empty() ? other->find(entry.context, entry.msgid)
                                                  : other->find_plural(entry.context, entry.msgid, 1);
      EXPECT_NE(found, nullptr) << "the " << name << " catalogue lacks " << id;
      for (std::string_view form : entry.forms) {
        // Plural forms are held to the fields of the singular id as well.
        EXPECT_EQ(placeholders(form), placeholders(entry.msgid)) << id << " -> " << form;
      }
    }
  }
  for (const Catalogue::Entry& entry : english.entries()) {
    EXPECT_EQ(entry.forms.size(), entry.plural_id.empty() ? 1u : 2u) << entry.msgid;
    for (std::string_view form : entry.forms) EXPECT_FALSE(has_han(form)) << entry.msgid << " -> " << form;
  }
}

TEST(Lookup, FollowsTheLanguageInUseAndFallsBackToTheId) {
  {
    LanguageScope scope(Language::English);
    EXPECT_EQ(language_in_use(), Language::English);
    EXPECT_STREQ(tr("显示版本并退出"), "Show the version and exit");
    EXPECT_STREQ(trc("help", "Usage"), "Usage");
    EXPECT_STREQ(tr("不在目录中的文字"), "不在目录中的文字");
    EXPECT_EQ(trf("输入文件夹（{}）", "base.input_dir"), "Input folder (base.input_dir)");
  }
  // The scope has closed, so its destructor has put Chinese back.
  EXPECT_EQ(language_in_use(), Language::Chinese);
  EXPECT_STREQ(tr("显示版本并退出"), "显示版本并退出");
  // This id is itself English, so a fallback to the id would show here as "Usage".
  EXPECT_STREQ(trc("help", "Usage"), "用法");
  EXPECT_STREQ(trn("{} 个", "{} 个", 2), "{} 个");
}

TEST(LanguageNames, AreTheSettingsCodes) {
  EXPECT_EQ(language_named("zh"), Language::Chinese);
  EXPECT_EQ(language_named("en"), Language::English);
  // The match is exact: case, region suffixes and full names are refused.
  for (const char* other : {"", "ZH", "en_US", "english", "fr"}) EXPECT_EQ(language_named(other), std::nullopt) << other;
  for (std::string_view code : LANGUAGE_CODES) EXPECT_EQ(code_of(*language_named(code)), code);
}

}  // namespace
}  // namespace vellora::lang
