// The interactive main loop: a menu state that walks the menu tree and acts
// on one typed answer per pass, and a processing state that runs a batch.
//
// After every pass that raised nothing the settings are saved. A failure in a
// pass is logged ("Error: ..." with its causes) and not printed; that pass
// saves nothing. The loop ends on "x"/"X", on the exit state, and when the
// console input ends (nothing is saved in that pass).
#pragma once

#include "menu/menu.h"
#include "settings/config.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace vellora::app {

// Build-time switch (CMake option VELLORA_DEBUG, off by default): when on, the
// places that catch a failure (a pass of this loop, a photo of a batch run)
// end the program after logging it.
inline constexpr bool DEBUG = VELLORA_DEBUG != 0;

// The loop's states: the menu state, the processing state (one batch run)
// and the exit state. A batch run ends by choosing the menu or the exit state.
enum class State { Menu = 0, Processing = 100, Exit = -1 };

inline constexpr const char* SEPARATE_LINE = "+---------------+---------------+";

// The lines printed between two separator lines at start.
extern const char* const BANNER;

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

// The child number an answer selects: decimal digits only (ASCII or
// full-width), no other characters. Nothing when the answer is not a number.
std::optional<std::size_t> parse_choice(const std::string& answer);

}  // namespace vellora::app
