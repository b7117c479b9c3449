// A gettext message catalogue, read from the bytes of a compiled .mo file.
//
// The catalogue keeps pointers into the bytes it was read from, which must
// outlive it; the program's catalogues are arrays embedded at build time.
// Every text it hands out ends with a NUL byte, as msgfmt writes them. An
// entry is found by its message id and optional context (msgctxt); a plural
// entry by its singular id, its form chosen by the catalogue's own
// Plural-Forms rule ("nplurals=2; plural=(n != 1);"), and the first form
// when the header has none.
#pragma once

#include "util/errors.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellora::lang {

// Bytes that are not a .mo catalogue, or a Plural-Forms rule that cannot be
// read; the message says what and where ("catalogue entry 3 points past the
// end of the data").
class CatalogueError : public Error {
public:
  using Error::Error;
};

// The rule that picks a plural form for a count: the C expression of a
// Plural-Forms header over `n`, with the operators gettext allows (! * / %
// + - < > <= >= == != && || ?: and parentheses). Division by zero gives 0.
class PluralRule {
public:
  // The rule that always picks form 0, with one form.
  PluralRule();
  // Reads "nplurals=N; plural=EXPR;" (spaces anywhere, the last ';'
  // optional). Throws CatalogueError naming what is wrong.
  explicit PluralRule(std::string_view header_value);
  ~PluralRule();
  PluralRule(PluralRule&&) noexcept;
  PluralRule& operator=(PluralRule&&) noexcept;

  // The form for `n`, 0 when the expression's value is not below forms().
  std::size_t form_for(unsigned long n) const;
  std::size_t forms() const { return m_forms; }

  // One step of the parsed expression (catalogue.cpp).
  struct Node;

private:
  std::size_t m_forms = 1;
  std::vector<Node> m_nodes;
};

class Catalogue {
public:
  // Throws CatalogueError when `bytes` are not a .mo catalogue of this
  // format (either byte order, major revision 0) or an entry lies outside
  // them.
  explicit Catalogue(std::string_view bytes);

  // The translation of `msgid` in `context` (empty: none), nullptr when the
  // catalogue has none or it is empty.
  const char* find(std::string_view context, std::string_view msgid) const;
  // The form for `n` of the plural entry whose singular id is `msgid`,
  // nullptr when there is none.
  const char* find_plural(std::string_view context, std::string_view msgid, unsigned long n) const;

  struct Entry {
    std::string_view context;
    std::string_view msgid;
    std::string_view plural_id;  // empty for a singular entry
    std::vector<std::string_view> forms;
  };
  // Every entry but the header, in no set order.
  std::vector<Entry> entries() const;
  // The header entry's text ("Content-Type: ...\nPlural-Forms: ...\n").
  std::string_view header() const { return m_header; }
  const PluralRule& plural_rule() const { return m_plural; }

private:
  struct Stored {
    // The id as stored: "singular\0plural" for a plural entry.
    std::string_view original;
    // The forms, NUL-separated.
    std::string_view translation;
  };
  const Stored* stored(std::string_view context, std::string_view msgid) const;

  // By the context, "\x04" and the id when there is a context, else the id.
  std::unordered_map<std::string_view, Stored> m_translations;
  std::string_view m_header;
  PluralRule m_plural;
};

}  // namespace vellora::lang
