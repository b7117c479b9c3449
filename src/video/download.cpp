// The fetch of a missing ffmpeg: HTTPS only, the peer's certificate and name
// always verified, the body streamed through a SHA-256 digest into a
// temporary file beside the target, which takes the target's name only when
// the digest matches.
#include "video/gen_video.h"

#include "lang/messages.h"
#include "util/atomic_file.h"
#include "util/errors.h"
#include "util/progress_line.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace vellora::video {

namespace fs = std::filesystem;
using lang::tr;
using lang::trf;

namespace {

// Serves twice: as the buffer size asked of curl and as the slice in which on_body() writes,
// digests and counts.
constexpr std::size_t CHUNK_SIZE = 8192;

// A byte count with its unit scaled by thousands: "950 B", "12.3 MB".
std::string scaled_bytes(std::uint64_t bytes) {
  static const char* const UNITS[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The second condition keeps the index inside UNITS, so anything past terabytes stays in TB. For
  // 20000 one division leaves 20.0 with unit 1, shown as "20.0 kB".
  while (value >= 1000 && unit + 1 < std::size(UNITS)) {
    value /= 1000;
    ++unit;
  }
  return unit == 0 ? fmt::format("{} B", bytes) : fmt::format("{:.1f} {}", value, UNITS[unit]);
}

// Bytes fetched against the expected total (0 when unknown), redrawn in
// place only when its text changes.
class ByteBar {
public:
  ByteBar(std::ostream& out, std::uint64_t total) : m_line(out, true), m_total(total) { draw(); }
  void advance(std::uint64_t bytes) {
    m_done += bytes;
    draw();
  }
  void close() { m_line.finish(); }

private:
  void draw() {
    std::string text;
    if (m_total > 0) {
      // A body longer than announced would push the share past 100%, so the share and the bar use
      // the capped count while the text still shows the real one. 9000 of 20000 gives 45%.
      const std::uint64_t shown = std::min(m_done, m_total);
      text = fmt::format("{:3d}% {} {}/{}", shown * 100 / m_total, progress_bar(shown, m_total), scaled_bytes(m_done),
                         scaled_bytes(m_total));
    } else {
      text = scaled_bytes(m_done);
    }
    if (text == m_last) return;
    m_last = text;
    m_line.draw(text);
  }

  ProgressLine m_line;
  std::uint64_t m_total;
  std::uint64_t m_done = 0;
  std::string m_last;
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The temporary file, removed when the scope ends unless it was kept.
class TempFile {
public:
  explicit TempFile(const fs::path& target) {
    fs::path folder = target.parent_path();
    // A bare file name has no parent path; the current folder stands in for it.
    if (folder.empty()) folder = ".";
    // The same folder means the same file system, which rename() needs to swap the file in as one
    // step. mkstemp() replaces the six X in m_path itself, so m_path then holds the real name.
    m_path = (folder / fmt::format(".{}.part-XXXXXX", target.filename().string())).string();
    m_fd = ::mkstemp(m_path.data());
    if (m_fd < 0) throw Error(fmt::format("cannot create a file beside {}: {}", target.string(), std::strerror(errno)));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    // Runs for a digest mismatch and for every exception after construction, so those exits need
    // no cleanup of their own.
    if (!m_kept) ::unlink(m_path.c_str());
  }
  int fd() const { return m_fd; }
  const std::string& path() const { return m_path; }
  // Closes the file with the permissions of a program and moves it to
  // `target`.
  void keep_as(const std::string& target) {
    // mkstemp() creates the file for its owner only and without a run bit. A umask of 022 turns
    // 0777 into 0755. The mode is set while the descriptor is still open, and the result of
    // close() counts because it can report a late write failure.
    if (::fchmod(m_fd, 0777 & ~current_umask()) != 0 || ::close(m_fd) != 0) {
      m_fd = -1;
      throw Error(fmt::format("cannot finish {}: {}", m_path, std::strerror(errno)));
    }
    // The destructor must not close this number again, as it may by then belong to another file.
    m_fd = -1;
    if (::rename(m_path.c_str(), target.c_str()) != 0)
      throw Error(fmt::format("cannot move the fetched ffmpeg to {}: {}", target, std::strerror(errno)));
    // Set only after the rename, so a failed move still has its temporary file removed.
    m_kept = true;
  }

private:
  std::string m_path;
  int m_fd = -1;
  bool m_kept = false;
};

// What the write callback works with.
struct Transfer {
  CURL* curl;
  std::ostream& out;
  TempFile& file;
  EVP_MD_CTX* digest;
  // Null until the first body bytes arrive; a transfer that fails earlier draws no bar.
  std::unique_ptr<ByteBar> bar;
  // The errno of a failed write, kept here because curl itself reports only that the callback
  // refused data. Zero means no failure.
  int write_error = 0;
};

// Called by curl for each piece of the body. Returning anything but the full length makes curl
// abort the transfer, which is how a disk error stops it.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  if (!transfer.bar) {
    curl_off_t expected = -1;
    // The length is known only once the response headers are in, hence the lookup here. curl gives
    // -1 when the server announced none, which becomes a total of 0.
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    transfer.bar = std::make_unique<ByteBar>(transfer.out, expected > 0 ? static_cast<std::uint64_t>(expected) : 0);
  }
  for (std::size_t at = 0; at < length; at += CHUNK_SIZE) {
    const std::size_t chunk = std::min(CHUNK_SIZE, length - at);
    // write() may take fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    for (std::size_t written = 0; written < chunk;) {
      const ssize_t n = ::write(transfer.file.fd(), data + at + written, chunk - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        transfer.write_error = errno;
        return 0;
      }
      written += static_cast<std::size_t>(n);
    }
    EVP_DigestUpdate(transfer.digest, data + at, chunk);
    transfer.bar->advance(chunk);
  }
  return length;
}

// Brings a configured digest to the form of the computed one: "AB12\n" becomes "ab12".
std::string lower_trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), [&](char c) { return blank(c); }));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

bool download_ffmpeg(const std::string& target_path, const FetchSource& source, std::ostream& out) {
  if (source.url.empty()) {
    out << trf("- 未配置 ffmpeg 的下载地址，无法自动下载。请安装 ffmpeg（Debian：sudo apt install ffmpeg），"
               "或将 ffmpeg 可执行文件放到 bin 文件夹中，命名为 {}",
               fs::path(target_path).filename().string())
        << "\n";
    return false;
  }

  // The static runs curl's global setup once per process and remembers its result, so a failed
  // start is reported again on later calls.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) throw Error(std::string("cannot start the HTTPS client: ") + curl_easy_strerror(started));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!curl || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    throw Error("cannot start the fetch of ffmpeg");

  // Made before the transfer, so a folder that cannot be written fails without any network
  // traffic.
  TempFile file(target_path);
  Transfer transfer{curl.get(), out, file, digest.get(), nullptr};
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, source.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, and this holds every hop to HTTPS as well.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!source.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, source.ca_file.c_str());
  // Without this an error page with a status of 400 or more would arrive as the body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(CHUNK_SIZE));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode result = curl_easy_perform(c);
  if (transfer.bar) transfer.bar->close();
  // Checked before the curl result, since a refused write also makes curl fail and its text would
  // hide the cause.
  if (transfer.write_error != 0)
    throw Error(fmt::format("cannot write {}: {}", file.path(), std::strerror(transfer.write_error)));
  if (result != CURLE_OK) {
    throw Error(fmt::format("cannot fetch ffmpeg from {}: {}", source.url,
                            error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
  }

  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int sum_length = 0;
  EVP_DigestFinal_ex(digest.get(), sum, &sum_length);
  std::string hex;
  for (unsigned int i = 0; i < sum_length; ++i) hex += fmt::format("{:02x}", sum[i]);

  // The computed text has 64 digits, so an empty configured digest never matches and the file is
  // refused.
  if (hex != lower_trimmed(source.sha256)) {
    out << trf("- 下载的 ffmpeg 未通过校验（SHA-256 不符），已删除。请手动将 ffmpeg 放到 bin 文件夹中，命名为 {}",
               fs::path(target_path).filename().string())
        << "\n";
    return false;
  }
  file.keep_as(target_path);
  out << trf("- 下载完成，ffmpeg 路径为： {}", target_path) << "\n"
      << tr("- 更新新版时请保留此文件，放到对应的位置下，否则无法生成视频。") << "\n";
  return true;
}

}  // namespace vellora::video
