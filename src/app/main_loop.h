// The interactive main loop: a menu state that walks the menu tree and acts
// on one typed answer per pass, and a processing state that runs a batch.
//
// After every pass that raised nothing the settings are saved. A failure in a
// pass is logged ("Error: ..." with its causes) and not printed; that pass
// saves nothing. The loop ends on "x"/"X", on the exit state, and when the
// console input ends (nothing is saved in that pass). What it prints is in
// the language in use (lang/messages.h); the answers it takes are the same
// in every language.
#pragma once

#include "app/batch.h"
#include "menu/menu.h"
#include "settings/config.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace vellora::app {

// The loop's states: the menu state, the processing state (one batch run)
// and the exit state. A batch run ends by choosing the menu or the exit state.
enum class State { Menu = 0, Processing = 100, Exit = -1 };

inline constexpr const char* SEPARATE_LINE = "+---------------+---------------+";

// The lines printed between two separator lines at start, in the language
// in use, with a line break before them and after each.
std::string banner();

class MainLoop {
public:
  using BatchRun = std::function<State()>;

  MainLoop(settings::Config& config, menu::Menu& root, std::istream& in, std::ostream& out, BatchRun batch);

  // Runs until the program ends; returns its exit status.
  int run();

private:
  enum class PassEnd { Save, NoSave, Quit };

  // One pass in the current state; says how the pass ends.
  PassEnd pass();
  // Saves the settings at the end of a pass; a failure is printed as one
  // console line and logged, and does not undo the pass.
  void save_settings();
  PassEnd menu_pass();
  std::string read_answer();

  settings::Config& m_config;
  menu::Menu& m_root;
  std::istream& m_in;
  std::ostream& m_out;
  BatchRun m_batch;
  menu::MenuComponent* m_current;
  State m_state = State::Menu;
};

// The processing state: one batch run over the input folder, then the
// closing question: "x" or "X" gives the exit state, any other answer the
// menu state (a debug run gives the exit state whatever the answer). The
// settings are checked first (settings::Config::check): a refusal is
// printed as "Error: <refusal>" and thrown before anything else is done.
// Throws when the run fails as a whole (after printing a line for an output
// folder that is the input folder); vellora::InputEnded when the console
// input ends at the question.
State processing(settings::Config& config, layout::LayoutRegistry& registry, std::istream& in, std::ostream& out,
                 BatchOptions options = {});

// The child number an answer selects: decimal digits only (ASCII or
// full-width), no other characters. Nothing when the answer is not a number.
std::optional<std::size_t> parse_choice(const std::string& answer);

}  // namespace vellora::app
