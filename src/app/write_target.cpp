#include "app/write_target.h"

#include "lang/messages.h"
#include "util/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// Where a path leads, in the forms that two names of one file can share.
struct Place {
  // Its folders resolved, its last part as it is: the directory entry.
  fs::path entry;
  // Its last part followed too: the file at the end of the links.
  fs::path end;
  // The device and inode of that file, when it exists.
  std::optional<std::pair<dev_t, ino_t>> file;
};

// `path` resolved as far as it exists (links, ".."), the rest normalised;
// the path made absolute and normalised when even that fails, so that an
// unreadable folder never makes two paths look alike.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

Place place_of(const fs::path& path) {
  Place place;
  place.end = resolved(path);
  const fs::path name = path.filename();
  place.entry = name.empty() || name == "." || name == ".." ? place.end : resolved(path.parent_path()) / name;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) place.file = std::pair{status.st_dev, status.st_ino};
  return place;
}

bool same_file(const Place& a, const Place& b) {
  // Two files that exist are one when their inodes are; this also covers
  // every spelling that leads to them.
  if (a.file && b.file) return *a.file == *b.file;
  return a.entry == b.entry || a.entry == b.end || a.end == b.entry || a.end == b.end;
}

bool any_same(const Place& target, const std::vector<fs::path>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const fs::path& path) { return same_file(target, place_of(path)); });
}

}  // namespace

std::optional<std::string> refusal_to_write(const fs::path& target, WrittenFile what, const KeptFiles& kept) {
  // Whole lines for the report and for the preview, as the file's name
  // takes a different place in each language's sentence.
  const auto refusal = [&](const char* as_report, const char* as_preview) {
    return lang::trf(what == WrittenFile::Report ? as_report : as_preview, utf8::printable(target.string()));
  };
  const Place place = place_of(target);
  if (any_same(place, kept.photos)) {
    return refusal(N_("参数错误：报告文件不能是本次处理的照片：{}"), N_("参数错误：预览文件不能是要预览的照片：{}"));
  }
  if (any_same(place, {kept.settings})) {
    return refusal(N_("参数错误：报告文件不能是设置文件：{}"), N_("参数错误：预览文件不能是设置文件：{}"));
  }
  if (any_same(place, kept.logs)) {
    return refusal(N_("参数错误：报告文件不能是日志文件：{}"), N_("参数错误：预览文件不能是日志文件：{}"));
  }
  if (any_same(place, kept.outputs)) {
    return refusal(N_("参数错误：报告文件不能是本次处理的输出文件：{}"),
                   N_("参数错误：预览文件不能是处理照片时的输出文件：{}"));
  }
  // The folder the entry would be made in, against the input folder.
  if (same_file(place_of(place.entry.parent_path()), place_of(kept.input_dir))) {
    return refusal(N_("参数错误：报告文件不能放在输入文件夹中：{}"), N_("参数错误：预览文件不能放在输入文件夹中：{}"));
  }
  struct stat status {};
  if (::lstat(target.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode)) {
      return refusal(N_("参数错误：报告文件不能是符号链接：{}"), N_("参数错误：预览文件不能是符号链接：{}"));
    }
    if (!S_ISREG(status.st_mode)) {
      return refusal(N_("参数错误：报告文件不是普通文件：{}"), N_("参数错误：预览文件不是普通文件：{}"));
    }
  }
  return std::nullopt;
}

}  // namespace vellora::app
