#include "app/library_log.h"

#include "photo/decoder_notices.h"
#include "util/logging.h"
#include "util/utf8.h"

#include <glib.h>

#include <string>

namespace vellora::app {

namespace {

void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  log_library_message(domain ? domain : "glib", static_cast<int>(level), message ? message : "");
}

}  // namespace

void log_library_message(std::string_view domain, int level, std::string_view message) {
  // A message may be libvips' error buffer, whose lines each end in a break.
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  auto logger = logging::get("root");
  const std::string text = std::string(domain) + ": " + utf8::printable(message);
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    logger->error(text);
  } else if (level & G_LOG_LEVEL_WARNING) {
    // No record at all: one from a decoding worker thread, even at DEBUG,
    // would count as a stray while two photos are framed and have each HEIF
    // photo without a profile framed a second time, alone.
    if (photo::is_information_notice(message)) return;
    // Summaries say nothing that the warnings before or after them and the
    // failure's own record do not say.
    const bool summary = message.starts_with("read gave ") || message.starts_with("error in tile ");
    // A damage report that a photo's notices took reaches the log in the
    // batch run's one record for that photo.
    const bool taken = photo::note_library_warning(message);
    if (summary || (taken && photo::is_damage_report(message))) {
      logger->debug(text);
    } else {
      logger->warn(text);
    }
  } else if (level & G_LOG_LEVEL_MESSAGE) {
    logger->info(text);
  } else {
    logger->debug(text);
  }
}

void install_library_log_handler() {
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), handle, nullptr);
}

}  // namespace vellora::app
