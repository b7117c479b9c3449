/*
 * Keeps one language for the whole process and answers text lookups from the catalogue that
 * matches it. tr(), trc() and trn() each read the language anew, pick the catalogue and fall back
 * to the caller's own text when it has no entry.
 */
#include "lang/messages.h"

#include "lang/embedded_catalogues.h"

#include <atomic>

namespace vellora::lang {

namespace {

std::atomic<Language> g_language{Language::Chinese};

}  // namespace

std::optional<Language> language_named(std::string_view code) {
  if (code == "zh") return Language::Chinese;
  if (code == "en") return Language::English;
  return std::nullopt;
}

std::string_view code_of(Language language) { return language == Language::English ? "en" : "zh"; }

// Relaxed order is enough, as no other data is handed over through this value.
void use_language(Language language) { g_language.store(language, std::memory_order_relaxed); }

Language language_in_use() { return g_language.load(std::memory_order_relaxed); }

// The first call builds both catalogues, whichever language it asks for.
const Catalogue& catalogue_of(Language language) {
  // Read on first use; the bytes are the program's own and checked by the
  // tests, so a failure here is a build that went wrong.
  static const Catalogue chinese(embedded::ZH_CN_MO);
  static const Catalogue english(embedded::EN_MO);
  return language == Language::English ? english : chinese;
}

const char* tr(const char* msgid) {
  const char* text = catalogue_of(language_in_use()).find({}, msgid);
  return text != nullptr ? text : msgid;
}

const char* trc(const char* context, const char* msgid) {
  const char* text = catalogue_of(language_in_use()).find(context, msgid);
  return text != nullptr ? text : msgid;
}

const char* trn(const char* singular, const char* plural, unsigned long n) {
  const char* text = catalogue_of(language_in_use()).find_plural({}, singular, n);
  if (text != nullptr) return text;
  // Without an entry the English rule decides, so 0 takes the plural.
  return n == 1 ? singular : plural;
}

}  // namespace vellora::lang
