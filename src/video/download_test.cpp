/*
 * Runs the ffmpeg fetch against a real HTTPS server inside the test process, and checks how the
 * fetch settings are read. The fixture makes a certificate and key, the server thread presents
 * them, and the same certificate goes to download_ffmpeg() as its CA file. Tests then judge the
 * result by the text shown, the error raised and the names left in the bin folder. Each server
 * answers a single connection, so each fetch needs a new one. The tools openssl and sha256sum must
 * be installed, and the slideshow test also needs which and ffmpeg.
 */
#include "support/config_sample.h"
#include "support/testutil.h"
#include "util/errors.h"
#include "util/process.h"
#include "video/gen_video.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vellora::video {
namespace {

namespace fs = std::filesystem;
using vellora::testing::read_text;
using vellora::testing::TempDir;
using vellora::testing::write_text;

// A listening socket on 127.0.0.1 with a port of the system's choice.
int listen_locally(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the system choose, and getsockname() reads the choice back.
  // As the socket already listens on return, a client may connect before the server thread reaches
  // accept.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Serves one HTTPS connection on 127.0.0.1 from a thread of the test: reads
// the request head, sends `response` as given and closes, with the TLS
// closing alert only when `orderly`.
class OneShotHttpsServer {
public:
  OneShotHttpsServer(const fs::path& cert, const fs::path& key, std::string response, bool orderly)
      : m_listener(listen_locally(m_port)) {
    // Started in the constructor body, when all members are ready. The paths and the response are
    // captured by value because the thread outlives the constructor's arguments.
    m_thread = std::thread(
        [this, cert, key, response = std::move(response), orderly] { serve(cert, key, response, orderly); });
  }
  ~OneShotHttpsServer() {
    // The thread still uses the listener, so it must end before the socket is closed.
    m_thread.join();
    ::close(m_listener);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/ffmpeg"; }
  // The request head received; read only after the fetch returned.
  const std::string& request() const { return m_request; }

private:
  void serve(const fs::path& cert, const fs::path& key, const std::string& response, bool orderly) {
    pollfd waiting{m_listener, POLLIN, 0};
    // The ten-second limit keeps the destructor's join from hanging when no client ever connects.
    if (::poll(&waiting, 1, 10000) != 1) return;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_use_certificate_file(context.get(), cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), client);
    // A client that rejects the certificate breaks the handshake here, which leaves m_request
    // empty.
    if (SSL_accept(ssl.get()) == 1) {
      char buffer[4096];
      // The request head may come in several reads; the blank line marks its end.
      while (m_request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        m_request.append(buffer, static_cast<std::size_t>(n));
      }
      std::size_t sent = 0;
      while (sent < response.size()) {
        const int n = SSL_write(ssl.get(), response.data() + sent, static_cast<int>(response.size() - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // Skipping the closing alert makes the end of the connection look like a cut to the client.
      if (orderly) SSL_shutdown(ssl.get());
    }
    ERR_clear_error();
    ::close(client);
  }

  // Must stay declared before m_listener: members are initialised in this order, and
  // listen_locally() writes the port while m_listener is being set. The other way round, the 0
  // here would overwrite it.
  int m_port = 0;
  int m_listener;
  std::string m_request;
  std::thread m_thread;
};

// The announced length is separate from the body so that a response can promise more than it
// delivers.
std::string response_with(const std::string& body, std::size_t announced) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(announced) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A body of `size` bytes that no two offsets within 251 share by accident.
std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  // The period does not divide the chunk size of 8192: the byte at offset 8192 is 160, not 0, so a
  // repeated or swapped chunk changes the content.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 251);
  return body;
}

// The SHA-256 of a file by the system's own tool, in lower-case hexadecimal.
std::string sha256_of(const fs::path& file) {
  const process::Result summed = process::run("sha256sum", {file.string()});
  // The tool prints 64 digits followed by the file name; only the digits are kept.
  return summed.output.substr(0, 64);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make comparison possible.
  std::sort(names.begin(), names.end());
  return names;
}

// A self-signed certificate for 127.0.0.1 made for each test, trusted through
// the fetch's own certificate file; the system's trust store never knows it.
class Fetch : public ::testing::Test {
protected:
  void SetUp() override {
    // The address goes into subjectAltName because the test URLs name an IP address and the fetch
    // verifies the name. The key is left unencrypted so that the server can load it without a pass
    // phrase.
    const process::Result made =
        process::run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                                 "-keyout", (m_dir / "key.pem").string(), "-out", (m_dir / "cert.pem").string()});
    ASSERT_TRUE(made.succeeded()) << made.describe_end();
    fs::create_directories(m_bin);
  }

  FetchSource source_for(const OneShotHttpsServer& server, const std::string& sha256) {
    return FetchSource{server.url(), sha256, (m_dir / "cert.pem").string()};
  }

  // The fetch's failure text, or nothing when it did not throw.
  std::optional<std::string> failure_of(const FetchSource& source) {
    // Only Error counts as a reported failure; any other exception escapes and fails the test.
    try {
      download_ffmpeg(m_target.string(), source, m_out);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  // Declared first because the two paths below are built from it.
  TempDir m_dir;
  fs::path m_bin = m_dir / "bin";
  fs::path m_target = m_bin / "ffmpeg";
  std::ostringstream m_out;
};

TEST_F(Fetch, MatchingDigestPutsARunnableFileInPlace) {
  // Large enough for at least three chunks: 8192, 8192 and 3616 bytes.
  const std::string body = body_of(20000);
  write_text(m_dir / "expected", body);
  OneShotHttpsServer server(m_dir / "cert.pem", m_dir / "key.pem", response_with(body, body.size()), true);
  // The digest may be given in capitals and with a line break after it.
  std::string digest = sha256_of(m_dir / "expected");
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(download_ffmpeg(m_target.string(), source_for(server, digest + "\n"), m_out));

  EXPECT_EQ(server.request().rfind("GET /ffmpeg HTTP/1.1\r\n", 0), 0u) << server.request();
  // A single name also shows that the temporary file was moved, not copied.
  EXPECT_EQ(names_in(m_bin), std::vector<std::string>{"ffmpeg"});
  EXPECT_EQ(read_text(m_target), body);
  struct stat info {};
  ASSERT_EQ(::stat(m_target.c_str(), &info), 0);
  // The temporary file starts without a run bit, so this one can only come from keep_as().
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
  const std::string shown = m_out.str();
  // The bar draws itself once on creation, before any byte is counted, hence the 0% at the start.
  EXPECT_EQ(shown.rfind("\r  0% [------------------------------] 0 B/20.0 kB", 0), 0u) << shown;
  EXPECT_TRUE(
      shown.ends_with("\r100% [##############################] 20.0 kB/20.0 kB\n"
                      "- 下载完成，ffmpeg 路径为： " +
                      m_target.string() +
                      "\n"
                      "- 更新新版时请保留此文件，放到对应的位置下，否则无法生成视频。\n"))
      << shown;
}

TEST_F(Fetch, WrongDigestLeavesNothingBehind) {
  const std::string body = body_of(10000);
  OneShotHttpsServer server(m_dir / "cert.pem", m_dir / "key.pem", response_with(body, body.size()), true);

  // The transfer itself succeeds here, so the refusal is a false return with a message rather than
  // an Error.
  EXPECT_FALSE(download_ffmpeg(m_target.string(), source_for(server, std::string(64, '0')), m_out));

  EXPECT_EQ(names_in(m_bin), std::vector<std::string>{});
  EXPECT_TRUE(m_out.str().ends_with(
      "- 下载的 ffmpeg 未通过校验（SHA-256 不符），已删除。请手动将 ffmpeg 放到 bin 文件夹中，命名为 ffmpeg\n"))
      << m_out.str();
}

TEST_F(Fetch, BrokenOrUntrustedConnectionsFailWithoutAFileLeft) {
  {
    SCOPED_TRACE("server closes mid-body");
    const std::string body = body_of(20000);
    // Sends 9000 of the 20000 bytes announced. curl reports the failure before any digest is
    // compared, so the digest passed below plays no part.
    OneShotHttpsServer server(m_dir / "cert.pem", m_dir / "key.pem", response_with(body.substr(0, 9000), 20000), false);
    const std::optional<std::string> failure = failure_of(source_for(server, sha256_of(m_dir / "cert.pem")));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->rfind("cannot fetch ffmpeg from " + server.url() + ": ", 0), 0u) << *failure;
    EXPECT_EQ(names_in(m_bin), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("certificate not trusted by the system");
    OneShotHttpsServer server(m_dir / "cert.pem", m_dir / "key.pem", response_with("x", 1), true);
    FetchSource source = source_for(server, "");
    // With no file of its own the fetch falls back on curl's default trust, which does not include
    // this certificate.
    source.ca_file.clear();
    const std::optional<std::string> failure = failure_of(source);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("certificate"), std::string::npos) << *failure;
    // Nothing was received, so the connection ended in the handshake, before the request was sent.
    EXPECT_EQ(server.request(), "");
    EXPECT_EQ(names_in(m_bin), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("connection refused");
    // Taking a port and closing it at once gives an address where nothing listens.
    int port = 0;
    ::close(listen_locally(port));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/ffmpeg";
    const std::optional<std::string> failure = failure_of(FetchSource{url, "", (m_dir / "cert.pem").string()});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->rfind("cannot fetch ffmpeg from " + url + ": ", 0), 0u) << *failure;
    EXPECT_EQ(names_in(m_bin), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("plain HTTP");
    // curl refuses the scheme before connecting, so no server is needed. The temporary file
    // already exists by then, and the last check shows it is removed again.
    const std::optional<std::string> failure = failure_of(FetchSource{"http://127.0.0.1:9/ffmpeg", "", ""});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->rfind("cannot fetch ffmpeg from http://127.0.0.1:9/ffmpeg: ", 0), 0u) << *failure;
    EXPECT_EQ(names_in(m_bin), std::vector<std::string>{});
  }
}

// With no ffmpeg on the search path the slideshow fetches one, here the
// system's own ffmpeg served over HTTPS, and makes the video with it.
TEST_F(Fetch, SlideshowFetchesAMissingFfmpegAndUsesIt) {
  // The dereference requires an ffmpeg on the search path of the machine running the test.
  const fs::path real = *process::find_program("ffmpeg");
  const std::string body = read_text(real);
  OneShotHttpsServer server(m_dir / "cert.pem", m_dir / "key.pem", response_with(body, body.size()), true);
  const FetchSource source = source_for(server, sha256_of(real));

  const fs::path before = fs::current_path();
  // Copied into a string because the pointer from getenv() may not survive the setenv() below.
  const std::string path_before = std::getenv("PATH");
  fs::create_directories(m_dir / "tools");
  // The search path is cut down to a folder holding only this link, so get_ffmpeg_path() can run
  // which, gets no match and turns to ./bin/ffmpeg.
  fs::create_symlink(*process::find_program("which"), m_dir / "tools" / "which");
  // The local ffmpeg, the output folder and the picture list are all relative paths, so the
  // working folder must be the test's own.
  fs::current_path(m_dir.path());
  setenv("PATH", (m_dir / "tools").c_str(), 1);
  std::ostringstream out;
  std::string found_next;
  try {
    fs::create_directories("output");
    vips::VImage::black(8, 6)
        .new_from_image(std::vector<double>{90, 160, 30})
        .cast(VIPS_FORMAT_UCHAR)
        .jpegsave("output/a.jpg");
    generate_video("./output", settings::Value(1), source, out);
    // Asked while the reduced path is still in force, to show that a later run finds the fetched
    // copy without fetching again.
    found_next = get_ffmpeg_path();
  } catch (...) {
    // The search path and working folder belong to the whole process; both are put back even on an
    // exception, or later tests would run with the wrong ones.
    setenv("PATH", path_before.c_str(), 1);
    fs::current_path(before);
    throw;
  }
  setenv("PATH", path_before.c_str(), 1);
  fs::current_path(before);

  const std::string shown = out.str();
  EXPECT_EQ(shown.rfind("- 找不到ffmpeg。正在下载...\n\r  0% [", 0), 0u) << shown;
  EXPECT_NE(shown.find("- 下载完成，ffmpeg 路径为： ./bin/ffmpeg\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\ro 视频拼接成功，输出至：./output/"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(".mp4\n")) << shown;
  // The relative ./bin/ffmpeg and m_target are the same file, since the working folder was m_dir.
  EXPECT_EQ(read_text(m_target), body);
  EXPECT_EQ(found_next, "./bin/ffmpeg");
}

TEST(FetchSettings, AbsentKeysMeanNoFetchAndAWrongKindIsNamed) {
  TempDir dir;
  const std::string sample = vellora::testing::SAMPLE_CONFIG;
  write_text(dir / "old.yaml", sample);
  const FetchSource none = fetch_source_of(settings::Config(dir / "old.yaml"));
  EXPECT_EQ(none.url, "");
  EXPECT_EQ(none.sha256, "");
  EXPECT_EQ(none.ca_file, "");

  // The short digest passes unchanged: reading the settings does not check its form, and only the
  // comparison after a fetch would refuse it.
  write_text(dir / "set.yaml", sample + "video:\n  ffmpeg_url: https://example.org/ffmpeg\n  ffmpeg_sha256: ab12\n");
  const FetchSource set = fetch_source_of(settings::Config(dir / "set.yaml"));
  EXPECT_EQ(set.url, "https://example.org/ffmpeg");
  EXPECT_EQ(set.sha256, "ab12");
  EXPECT_EQ(set.ca_file, "");

  // A YAML list where a text belongs must raise an error naming the full key, not count as absent.
  write_text(dir / "wrong.yaml", sample + "video:\n  ffmpeg_sha256: [ab12]\n");
  try {
    fetch_source_of(settings::Config(dir / "wrong.yaml"));
    ADD_FAILURE() << "read a list as the digest";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "settings key 'video.ffmpeg_sha256' must be a text, found a list");
  }
}

}  // namespace
}  // namespace vellora::video
