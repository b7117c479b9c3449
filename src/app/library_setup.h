// The process's set-up before any photo is touched, shared by the program
// and the test binary so that the tests run the image library as the
// program does: the memory allocator tuned for two photos in flight, libvips
// started, its messages routed into the log (app/library_log.h), its
// operation cache and its vector code generator switched off.
#pragma once

namespace vellora::app {

// Does the above, once, first thing in main(); `program` is argv[0].
// Returns false when libvips cannot start, with nothing printed or logged by
// us, and the caller then ends.
[[nodiscard]] bool set_up_libraries(const char* program);

}  // namespace vellora::app
