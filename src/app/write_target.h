// Whether a file named on the command line for a command to write (a run's
// report, the preview) may be written. Such a name is typed by hand, so it
// may well name a file the command reads or keeps; writing it would lose
// that file. It may be a new file or a regular file that is none of them.
//
// Paths are compared by what they lead to, not by their spelling: relative
// spellings, "..", links among their folders and in their last part are
// resolved, and two names of one file (hard links: the same device and
// inode) are the same file. A path is taken relative to the working
// directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellora::app {

// What the file written is, which words its refusal.
enum class WrittenFile { Report, Preview };

// The files a command must not write over.
struct KeptFiles {
  // The photos the command reads.
  std::vector<std::filesystem::path> photos;
  // base.input_dir: no file is written into it (existing or not), so that a
  // later run never takes the file for a photo or loses a photo to it.
  std::filesystem::path input_dir;
  // The paths the outputs take: those of this run for a report, those a run
  // of the input folder and of the previewed photo would take for a preview.
  std::vector<std::filesystem::path> outputs;
  // config.yaml.
  std::filesystem::path settings;
  // The log files.
  std::vector<std::filesystem::path> logs;
};

// The console line refusing to write `target` as `what`, in the language in
// use, or nothing when it may be written. In Chinese the line reads
// "参数错误：<报告文件|预览文件><why>：<target>",
// `target` as given made printable (utf8::printable), `why` the first that
// holds of:
//   不能是本次处理的照片 (a report) or 不能是要预览的照片 (a preview): a photo,
//     also through a link;
//   不能是设置文件, 不能是日志文件: config.yaml or a log file;
//   不能是本次处理的输出文件 (a report) or 不能是处理照片时的输出文件
//     (a preview): an output's path;
//   不能放在输入文件夹中: its folder is the input folder;
//   不能是符号链接: its last part is a link;
//   不是普通文件: it exists and is not a regular file (a device, a FIFO, a
//     folder).
std::optional<std::string> refusal_to_write(const std::filesystem::path& target, WrittenFile what,
                                            const KeptFiles& kept);

}  // namespace vellora::app
