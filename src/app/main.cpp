// Entry point. Without arguments: start up in the working directory, print
// the banner, run the main loop until the user quits. With arguments: the
// subcommand they name, without menus (app/commands.h).
#include "app/batch.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/init.h"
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

  if (argc > 1) {
    try {
      const app::CommandLine line = app::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
      return app::run_command(line, std::cout, std::cerr);
    } catch (const app::UsageError& e) {
      std::cerr << e.what() << std::endl;
      return app::EXIT_USAGE;
    }
  }

  app::Application application;
  try {
    application = app::start_up(".");
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what();
    if (!std::filesystem::exists("config.yaml")) std::cerr << "；可运行 vellora init 建立工作目录";
    std::cerr << std::endl;
    return 1;
  }

  std::cout << app::SEPARATE_LINE << "\n" << app::BANNER;
  settings::Config& config = *application.config;
  layout::LayoutRegistry& registry = *application.registry;
  app::BatchOptions batch_options;
  batch_options.terminal = isatty(STDOUT_FILENO) == 1;
  app::MainLoop loop(config, *application.root_menu, std::cin, std::cout, [&config, &registry, batch_options] {
    return app::processing(config, registry, std::cin, std::cout, batch_options);
  });
  return loop.run();
}
