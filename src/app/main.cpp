// Entry point. Without arguments: start up in the working directory, print
// the banner, run the main loop until the user quits. With arguments: the
// subcommand they name, without menus (app/commands.h).
#include "app/batch.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/init.h"
#include "app/library_log.h"
#include "app/main_loop.h"
#include "util/logging.h"

#include <vips/vips8>
// After vips8, which brings the types it uses.
#include <vips/vector.h>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace vellora;
#if defined(__GLIBC__)
  // Memory for two photos in flight. A decoded photo (tens of megabytes) is
  // mapped on its own and handed back to the system when freed; glibc's
  // sliding threshold would move such buffers onto the heap after the first
  // photo, where freed space is reused only in part, and a batch would grow
  // by a photo or so. The buffers of a photo's pipeline (a few rows of it,
  // a bar, the file's bytes) stay on the heap, and its freed top is kept up
  // to 32 MB: mapped afresh for each photo, every page of them cost a fault,
  // a fifth of a batch's time. Two arenas keep the worker threads' freed
  // memory in two places to be reused rather than one per thread.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  mallopt(M_ARENA_MAX, 2);
#endif
  if (VIPS_INIT(argv[0]) != 0) {
    std::cerr << "Error: cannot start the image library\n";
    return 1;
  }
  app::install_library_log_handler();
  // Photos are handled two at a time; cached results would keep a released
  // photo's decoded pixels alive.
  vips_cache_set_max(0);
  // The vector code generator under libvips (orc; 0.4.33 here) frees the
  // code it compiled without taking its own lock, so one photo's thread
  // releasing an operation while another's compiles one can tear the list
  // of its code memory. The plain paths take as long for this program's
  // work.
  vips_vector_set_enabled(FALSE);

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
