// Entry point. Without arguments (or with --lang alone): start up in the
// working directory, print the banner, run the main loop until the user
// quits. With arguments: the subcommand they name, without menus
// (app/commands.h). The language is chosen first (app/language.h).
#include "app/batch.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/init.h"
#include "app/language.h"
#include "app/library_setup.h"
#include "app/main_loop.h"
#include "util/logging.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace vellora;
  if (!app::set_up_libraries(argv[0])) {
    std::cerr << "Error: cannot start the image library\n";
    return 1;
  }

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  lang::use_language(app::language_of_arguments(arguments));
  app::StartOptions start_options;
  if (!arguments.empty()) {
    try {
      const app::CommandLine line = app::parse_command_line(arguments);
      if (line.command != app::Command::Menus) return app::run_command(line, std::cout, std::cerr);
      start_options.overrides = app::override_layer(line.overrides);
    } catch (const app::UsageError& e) {
      std::cerr << e.what() << std::endl;
      return app::EXIT_USAGE;
    }
  }

  app::Application application;
  try {
    application = app::start_up(".", std::cin, std::cout, start_options);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what();
    if (!std::filesystem::exists("config.yaml")) std::cerr << lang::tr("；可运行 vellora init 建立工作目录");
    std::cerr << std::endl;
    return 1;
  }

  std::cout << app::SEPARATE_LINE << "\n" << app::banner();
  settings::Config& config = *application.config;
  layout::LayoutRegistry& registry = *application.registry;
  app::BatchOptions batch_options;
  batch_options.terminal = isatty(STDOUT_FILENO) == 1;
  app::MainLoop loop(config, *application.root_menu, std::cin, std::cout, [&config, &registry, batch_options] {
    return app::processing(config, registry, std::cin, std::cout, batch_options);
  });
  return loop.run();
}
