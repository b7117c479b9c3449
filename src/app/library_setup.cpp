#include "app/library_setup.h"

#include "app/library_log.h"

#include <vips/vips8>
// After vips8, which brings the types it uses.
#include <vips/vector.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vellora::app {

bool set_up_libraries(const char* program) {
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
  if (VIPS_INIT(program) != 0) return false;
  install_library_log_handler();
  // Photos are handled two at a time; cached results would keep a released
  // photo's decoded pixels alive.
  vips_cache_set_max(0);
  // The vector code generator under libvips (orc; 0.4.33 here) frees the
  // code it compiled without taking its own lock, so one photo's thread
  // releasing an operation while another's compiles one can tear the list
  // of its code memory. The plain paths take as long for this program's
  // work.
  vips_vector_set_enabled(FALSE);
  return true;
}

}  // namespace vellora::app
