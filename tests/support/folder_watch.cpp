/*
 * Reports folder entries by name through inotify on a background thread, while the macOS build
 * only records why it cannot. The constructor opens the descriptor and starts the thread, which
 * runs the callback until the destructor sets the stop flag and joins it.
 */
#include "support/folder_watch.h"

#include <utility>

#if !defined(__APPLE__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tavro::test {

#if defined(__APPLE__)

// kqueue reports that a folder changed but not which entry, nor a change of an
// entry's own attributes; tests that need every entry as it happens are skipped.
FolderWatch::FolderWatch(const std::filesystem::path&, std::function<void(const std::string&)> onEntry)
    : onEntry_(std::move(onEntry)), whyNot_("macOS reports no per-entry events for a folder (kqueue names no entry)") {}

FolderWatch::~FolderWatch() = default;

void FolderWatch::run() {}

#else

FolderWatch::FolderWatch(const std::filesystem::path& folder, std::function<void(const std::string&)> onEntry)
    : onEntry_(std::move(onEntry)), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_ && ::inotify_add_watch(fd_.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE) < 0)
    fd_.reset();
  if (!fd_) {
    whyNot_ = std::string("cannot watch the folder: ") + std::strerror(errno);
    return;
  }
  // Started last, when the descriptor and the callback that run() uses are ready.
  thread_ = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FolderWatch::run() {
  alignas(inotify_event) char buffer[4096];
  while (!stop_) {
    pollfd wait{fd_.get(), POLLIN, 0};
    // The 20 ms limit lets the loop notice stop_ even when the folder stays quiet.
    if (::poll(&wait, 1, 20) <= 0) continue;
    const ssize_t count = ::read(fd_.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: a fixed header, then len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An event without a name concerns the folder itself.
      if (event->len != 0) onEntry_(event->name);
    }
  }
}

#endif

}  // namespace tavro::test
