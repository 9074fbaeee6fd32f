/*
 * Builds ffmpeg command lines, runs each as a child process and waits for it, so a fixture is
 * complete when its maker returns. The other half fills a tools folder with symbolic links instead
 * of copies.
 */
#include "support/media_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace tavro::test {

void makeMedia(const std::filesystem::path& output, const std::vector<std::string>& args) {
  // -y overwrites an earlier file without asking, and -nostdin keeps ffmpeg off the test's own
  // input.
  std::vector<std::string> all = {TAVRO_FFMPEG, "-y", "-nostdin", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(output.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change or go away before the
  // spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the program must be given as a path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("could not start ffmpeg");
  int status = 0;
  waitpid(pid, &status, 0);
  // An ffmpeg ended by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("ffmpeg could not make " + output.string());
}

void makeH264Aac(const std::filesystem::path& output, double seconds) {
  // 2 becomes "2.000000", and picture and tone get the same length.
  const std::string t = std::to_string(seconds);
  makeMedia(output, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + t, "-f", "lavfi",
                     "-i", "sine=frequency=440:duration=" + t, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", "-shortest"});
}

void makeVp9Opus(const std::filesystem::path& output, double seconds) {
  const std::string t = std::to_string(seconds);
  makeMedia(output, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + t, "-f", "lavfi",
                     "-i", "sine=frequency=440:duration=" + t, "-c:v", "libvpx-vp9", "-deadline",
                     "realtime", "-b:v", "200k", "-c:a", "libopus", "-shortest"});
}

void linkSystemMediaTools(const std::filesystem::path& toolsDir) {
  std::filesystem::create_directories(toolsDir);
  std::error_code ignored;
  // An error, such as a link that already exists, is ignored here; linkSystemYtDlp throws in that
  // case.
  std::filesystem::create_symlink(TAVRO_FFMPEG, toolsDir / "ffmpeg", ignored);
  std::filesystem::create_symlink(TAVRO_FFPROBE, toolsDir / "ffprobe", ignored);
}

bool linkSystemYtDlp(const std::filesystem::path& toolsDir) {
  const std::filesystem::path system = TAVRO_YT_DLP;
  // Returns before the folder is created, so nothing is left behind.
  if (system.empty()) return false;
  std::filesystem::create_directories(toolsDir);
  std::filesystem::create_symlink(std::filesystem::path(TAVRO_SCRIPTS_DIR) / "yt-dlp-wrapper", toolsDir / "yt-dlp");
  std::filesystem::create_symlink(system, toolsDir / "yt-dlp-system");
  return true;
}

}  // namespace tavro::test
