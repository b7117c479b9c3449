#include "app/main_loop.h"

#include "app/console.h"
#include "lang/messages.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/utf8.h"

#include <exception>
#include <istream>
#include <ostream>

namespace vellora::app {

State processing(settings::Config& config, layout::LayoutRegistry& registry, std::istream& in, std::ostream& out,
                 BatchOptions options) {
  // Checked at start-up too; a font or logo may have gone since.
  try {
    config.check();
  } catch (const Error& e) {
    out << "Error: " << utf8::printable(e.what()) << "\n" << std::flush;
    throw;
  }
  const std::vector<std::filesystem::path> photos = photos_of_input_folder(config, out);
  const RunTotals totals = frame_photos(config, registry, photos, out, options);

  out << counts_line(totals, config.get_output_dir()) << "\n"
      << lang::tr("处理完成，文件已输出至 output 文件夹中，输入【r】返回主菜单，输入【x】退出程序") << "\n" << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) throw InputEnded();
  if (options.debug) return State::Exit;
  return answer == "x" || answer == "X" ? State::Exit : State::Menu;
}

std::string banner() {
  return std::string("\n") +
         lang::tr("Vellora：为照片加上拍摄参数边框的命令行工具\n"
                  "本软件以 MIT 许可证发布，可自由使用、修改和分发，详见随附的 LICENSE 文件\n"
                  "问题反馈与联系作者：请在本项目的代码仓库中提出，见仓库中的 README\n"
                  "项目主页与发布地址：本项目的代码仓库及其 README") +
         "\n";
}

std::optional<std::size_t> parse_choice(const std::string& answer) {
  const std::optional<std::uint64_t> value = utf8::digits_value(answer);
  if (!value) return std::nullopt;
  // A number this long selects nothing.
  if (*value > 999'999'999) return std::size_t{0};
  return static_cast<std::size_t>(*value);
}

MainLoop::MainLoop(settings::Config& config, menu::Menu& root, std::istream& in, std::ostream& out, BatchRun batch)
    : m_config(config), m_root(root), m_in(in), m_out(out), m_batch(std::move(batch)), m_current(&root) {}

std::string MainLoop::read_answer() {
  m_out << std::flush;
  std::string line;
  if (!std::getline(m_in, line)) throw InputEnded();
  return line;
}

int MainLoop::run() {
  while (true) {
    try {
      switch (pass()) {
        case PassEnd::Save: save_settings(); break;
        case PassEnd::NoSave: break;
        case PassEnd::Quit: return 0;
      }
    } catch (const InputEnded&) {
      m_out << std::flush;
      return 0;
    } catch (const std::exception& e) {
      logging::log_failure("root", e);
      if (DEBUG) return 1;
      // A batch that failed as a whole is not started again.
      if (m_state == State::Processing) m_state = State::Menu;
    }
  }
}

void MainLoop::save_settings() {
  try {
    m_config.save();
  } catch (const std::exception& e) {
    // The pass itself went through and may already have reported success,
    // so the user is told; its outcome (a new state, say) stands.
    m_out << lang::trf("设置保存失败：{}", e.what()) << "\n" << std::flush;
    // Logged by the loop, which then stops.
    if (DEBUG) throw;
    logging::log_failure("root", e);
  }
}

MainLoop::PassEnd MainLoop::pass() {
  switch (m_state) {
    case State::Menu: return menu_pass();
    case State::Processing:
      m_out << SEPARATE_LINE << "\n";
      m_state = m_batch();
      return PassEnd::Save;
    case State::Exit: return PassEnd::Quit;
  }
  return PassEnd::Quit;
}

MainLoop::PassEnd MainLoop::menu_pass() {
  m_out << SEPARATE_LINE << "\n";
  // A menu that cannot be shown is logged as the pass's failure, and the pass
  // still waits for an answer, so the user can go back or quit instead of
  // seeing the failing display repeated.
  bool display_failed = false;
  try {
    m_current->display(m_out);
  } catch (const std::exception& e) {
    logging::log_failure("root", e);
    if (DEBUG) throw;
    display_failed = true;
  }
  m_out << SEPARATE_LINE << "\n"
        << lang::tr("输入【y 或回车】按照当前设置开始处理图片，输入【数字】修改设置，输入【r】返回上一层菜单，输入【x】退出程序")
        << "\n";
  std::string answer = read_answer();

  if (answer == "y" || answer.empty()) {
    m_state = State::Processing;
  } else if (answer == "x" || answer == "X") {
    m_out << std::flush;
    return PassEnd::Quit;
  } else if (answer == "r" || answer == "R") {
    m_current = m_current->get_parent();
  } else if (auto n = parse_choice(answer); n && *n >= 1 && *n <= m_current->children().size()) {
    menu::MenuComponent* child = m_current->children()[*n - 1].get();
    if (child->is_leaf()) {
      // Back at the root afterwards, also when the action fails.
      m_current = &m_root;
      static_cast<menu::MenuItem*>(child)->run(m_out);
    } else {
      m_current = child;
    }
  } else {
    m_out << lang::tr("输入错误，请重新输入") << "\n";
  }
  return display_failed ? PassEnd::NoSave : PassEnd::Save;
}

}  // namespace vellora::app
