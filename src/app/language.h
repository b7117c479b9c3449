// Which language a run talks in, chosen before anything is printed.
#pragma once

#include "lang/messages.h"

#include <string>
#include <vector>

namespace vellora::app {

// The language for the arguments after the program's name, looked at before
// they are parsed, so that help, usage errors and start-up errors speak it
// too: the value of --lang (also "--lang=CODE", anywhere) when it names a
// language, else base.language of the settings file in the working
// directory (-C/--workdir's, else the current one) when the file can be
// read and names one, else Chinese. The environment (LANG, LC_*) is not
// consulted.
lang::Language language_of_arguments(const std::vector<std::string>& arguments);

}  // namespace vellora::app
