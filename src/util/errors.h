// The one family of failures the program raises, and the text a caught
// failure leaves in the log.
//
// Every failure is a vellora::Error (or a standard exception from a library
// that was not wrapped). A layer that knows more about a failure puts it in
// front of the inner message, "<what this layer knows>: <inner message>", and
// throws a new Error, so the outermost message names the widest context on
// one line. Causes nested with std::throw_with_nested are not how context is
// added, but where a failure carries them trace_of() lists them for the log
// on the lines after its message.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vellora {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised by an operation that a node or processor of a family does not offer.
class NotImplementedError : public Error {
public:
  using Error::Error;
};

// The failure's own text: the message of the outermost exception.
std::string message_of(const std::exception& e);

// The lines that follow an error record in the log: one "Caused by: ..."
// line per nested exception, innermost last, each message made printable
// (utf8::printable) so that it stays on its line. Empty when nothing is
// nested.
std::string trace_of(const std::exception& e);

}  // namespace vellora

namespace vellora {

// Raised when the console's standard input has ended while an answer was
// awaited; the main loop ends the program on it.
class InputEnded : public Error {
public:
  InputEnded() : Error("standard input ended") {}
};

}  // namespace vellora
