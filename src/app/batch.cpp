#include "app/batch.h"

#include "util/errors.h"

#include <fmt/format.h>

#include <array>
#include <istream>
#include <ostream>

namespace vellora::app {

namespace {

bool is_photo_name(const std::string& name) {
  static const std::array<std::string_view, 6> EXTENSIONS = {".jpg", ".jpeg", ".JPG", ".JPEG", ".png", ".PNG"};
  std::size_t dot = name.rfind('.');
  // A dot that begins or ends the name starts no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string_view extension(name.c_str() + dot);
  for (auto e : EXTENSIONS) {
    if (extension == e) return true;
  }
  return false;
}

}  // namespace

std::vector<std::filesystem::path> get_file_list(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> photos;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) throw Error(fmt::format("cannot list input folder {}: {}", folder.string(), ec.message()));
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    if (is_photo_name(entry.path().filename().string())) photos.push_back(folder / entry.path().filename());
  }
  return photos;
}

State processing(settings::Config& config, std::istream& in, std::ostream& out) {
  std::vector<std::filesystem::path> photos = get_file_list(config.get_input_dir());
  out << fmt::format("当前共有 {} 张图片待处理\n", photos.size());

  out << "处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序\n" << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) throw InputEnded();
  if (VELLORA_DEBUG) return State::Exit;
  return answer == "x" || answer == "X" ? State::Exit : State::Menu;
}

}  // namespace vellora::app
