/*
 * Turns a caught exception into log text: its own message, and the causes nested in it, walked
 * from the outside in.
 */
#include "util/errors.h"

#include "util/utf8.h"

#include <typeinfo>

namespace vellora {

std::string message_of(const std::exception& e) { return e.what(); }

namespace {

void append_nested(const std::exception& e, std::string& out) {
  try {
    // Returns quietly when nothing is nested, which ends the recursion.
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    out += "\nCaused by: ";
    out += utf8::printable(inner.what());
    append_nested(inner, out);
  } catch (...) {
    out += "\nCaused by: unknown failure";
  }
}

}  // namespace

std::string trace_of(const std::exception& e) {
  std::string out;
  append_nested(e, out);
  return out;
}

}  // namespace vellora
