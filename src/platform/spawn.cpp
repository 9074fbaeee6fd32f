#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>

namespace tavro {

namespace {

// The child's number of the first passed descriptor.
constexpr int FIRST_PASSED = STDERR_FILENO + 1;

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct Attributes {
  posix_spawnattr_t value;
  Attributes() { posix_spawnattr_init(&value); }
  ~Attributes() { posix_spawnattr_destroy(&value); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string passedDescriptorPath(std::size_t index) {
  return "/dev/fd/" + std::to_string(FIRST_PASSED + static_cast<int>(index));
}

bool passedPathsOpenAnew() {
#if defined(__APPLE__)
  return false;  // fd(4): opening /dev/fd/N is dup(N)
#else
  return true;  // /dev/fd/N is /proc/self/fd/N, which opens the file itself
#endif
}

bool openPipe(int fds[2]) {
#if defined(__APPLE__)
  // No pipe2 here; the gap before FD_CLOEXEC is harmless because every child is
  // started with POSIX_SPAWN_CLOEXEC_DEFAULT.
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
#else
  return pipe2(fds, O_CLOEXEC) == 0;
#endif
}

void enlargePipe([[maybe_unused]] int fd) {
#if defined(__APPLE__)
  // Pipes grow on their own here (up to 64 KiB) and have no setting for it.
#else
  // Linux grants up to /proc/sys/fs/pipe-max-size (1 MiB by default) to an
  // unprivileged process; the pages are only taken while data waits in them.
  fcntl(fd, F_SETPIPE_SZ, 1024 * 1024);
#endif
}

pid_t spawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, int outFd, int errFd, int& error,
                 const std::string& workingDir, const std::vector<int>& passed) {
  FileActions actions;
  // The same call on both systems: macOS has it since 10.15, glibc since 2.29.
  // A child that could not change folder would write in the wrong place, so a
  // failure to arrange it starts nothing.
  if (!workingDir.empty()) {
    if (const int failed = posix_spawn_file_actions_addchdir_np(&actions.value, workingDir.c_str()); failed != 0) {
      error = failed;
      return -1;
    }
  }
  posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.value, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions.value, errFd, STDERR_FILENO);
  // The passed descriptors go to 3, 4, ... through numbers above every one
  // involved, so moving one never overwrites another still to be moved. The
  // dup2 copies are not close-on-exec; everything above them is closed below.
  int above = std::max({outFd, errFd, STDERR_FILENO + static_cast<int>(passed.size())});
  for (const int fd : passed) above = std::max(above, fd);
  for (std::size_t i = 0; i < passed.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions.value, passed[i], above + 1 + static_cast<int>(i));
  for (std::size_t i = 0; i < passed.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions.value, above + 1 + static_cast<int>(i), FIRST_PASSED + static_cast<int>(i));

  Attributes attributes;
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(__APPLE__)
  // Only the standard descriptors and the passed ones set up above survive
  // into the child (the numbers used on the way are closed again below).
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (std::size_t i = 0; i < passed.size(); ++i)
    posix_spawn_file_actions_addclose(&actions.value, above + 1 + static_cast<int>(i));
#else
  // glibc 2.34 and later: close everything above standard error in the child,
  // including descriptors other threads opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, FIRST_PASSED + static_cast<int>(passed.size()));
#endif
  posix_spawnattr_setflags(&attributes.value, flags);
  // Process group 0: the child leads a new group, so a cancel can stop the
  // helpers it starts in turn (ffmpeg under yt-dlp) with one signal.
  posix_spawnattr_setpgroup(&attributes.value, 0);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // The helper ignores SIGPIPE for its sockets; its children must not inherit that.
  posix_spawnattr_setsigdefault(&attributes.value, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes.value, &none);

  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  // glibc's posix_spawn waits until exec succeeded or failed and returns exec's
  // errno, so a missing or non-executable program is reported here.
  const int result = posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value,
                                 argv.data(), envp.data());
  if (result != 0) {
    error = result;
    return -1;
  }
  return pid;
}

}  // namespace tavro
