// What the program says to a person, in the language chosen for the run.
//
// Every text shown on the console (menus, prompts, run lines, warnings,
// help) is looked up here by its Chinese text, the message id, in the
// catalogue of the language in use: po/zh_CN.po and po/en.po, compiled by
// msgfmt at build time and embedded in the program, so nothing is read from
// the system at run time and the locales it has generated do not matter.
// An id that the catalogue lacks is shown as it is, which for Chinese is
// the text itself. Texts with placeholders are fmt format strings, and both
// catalogues hold the same placeholders for every id (checked by the tests).
//
// The language is chosen once, before anything is printed, and may be read
// from any thread. Log records and the English texts of failures are not
// looked up.
//
// Calls name their texts as literals so that xgettext finds them
// (scripts/update-po.sh): tr(), trc() with a context that tells two uses of
// one text apart, trn() for a count, and N_() in a table whose texts are
// looked up where they are shown.
#pragma once

#include "lang/catalogue.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

// Marks a text for the catalogue where it is stored rather than shown.
#define N_(text) text

namespace vellora::lang {

enum class Language { Chinese, English };

// The language named by its settings value, "zh" or "en"; nothing for any
// other text.
std::optional<Language> language_named(std::string_view code);
// "zh" or "en".
std::string_view code_of(Language language);
// The settings values, in the order refusals list them.
inline constexpr std::string_view LANGUAGE_CODES[] = {"zh", "en"};

// The language of the run, Chinese until use_language() is called.
void use_language(Language language);
Language language_in_use();

// The catalogue of `language` built into the program.
const Catalogue& catalogue_of(Language language);

// The text of `msgid` in the language in use. The pointer lives as long as
// the program (or as `msgid`, when that is returned).
const char* tr(const char* msgid);
// As tr(), for the use of `msgid` that `context` names.
const char* trc(const char* context, const char* msgid);
// The form of a text for the count `n`: `singular` and `plural` are the
// ids of the forms (the same text in Chinese), the catalogue's plural rule
// picks the form.
const char* trn(const char* singular, const char* plural, unsigned long n);

// The text of `msgid`, formatted with `args`.
template <typename... Args>
std::string trf(const char* msgid, Args&&... args) {
  return fmt::format(fmt::runtime(tr(msgid)), std::forward<Args>(args)...);
}
template <typename... Args>
std::string trnf(const char* singular, const char* plural, unsigned long n, Args&&... args) {
  return fmt::format(fmt::runtime(trn(singular, plural, n)), std::forward<Args>(args)...);
}

// Sets the language for the life of one scope, then puts the earlier one
// back; for tests.
class LanguageScope {
public:
  explicit LanguageScope(Language language) : m_before(language_in_use()) { use_language(language); }
  ~LanguageScope() { use_language(m_before); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

private:
  Language m_before;
};

}  // namespace vellora::lang
