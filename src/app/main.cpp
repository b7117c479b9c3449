// Entry point: start up in the working directory, print the banner, run the
// main loop until the user quits.
#include "app/batch.h"
#include "app/init.h"
#include "app/main_loop.h"

#include <vips/vips8>

#include <iostream>

int main(int, char** argv) {
  using namespace vellora;
  if (VIPS_INIT(argv[0]) != 0) {
    std::cerr << "Error: cannot start the image library\n";
    return 1;
  }

  app::Application application;
  try {
    application = app::start_up(".");
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }

  std::cout << app::SEPARATE_LINE << "\n" << app::BANNER;
  settings::Config& config = *application.config;
  app::MainLoop loop(config, *application.root_menu, std::cin, std::cout,
                     [&config] { return app::processing(config, std::cin, std::cout); });
  return loop.run();
}
