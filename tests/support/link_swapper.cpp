#include "support/link_swapper.h"

#if !defined(__APPLE__)
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "platform/spawn.h"
#endif

namespace tavro::test {

#if defined(__APPLE__)

// kqueue says that a folder changed, not which entry nor whether it was made
// there or renamed in; an attacker racing the creation of each file cannot be
// played from that, so tests that need one are skipped.
LinkSwapper::LinkSwapper(std::filesystem::path folder, std::filesystem::path target)
    : folder_(std::move(folder)),
      target_(std::move(target)),
      whyNot_("macOS reports no per-entry creation events for a folder (kqueue names no entry)") {}

LinkSwapper::~LinkSwapper() = default;

void LinkSwapper::watch() {}

#else

LinkSwapper::LinkSwapper(std::filesystem::path folder, std::filesystem::path target)
    : folder_(std::move(folder)), target_(std::move(target)), events_(::inotify_init1(IN_CLOEXEC)) {
  int ends[2];
  if (!events_ || ::inotify_add_watch(events_.get(), folder_.c_str(), IN_CREATE) < 0 || !openPipe(ends))
    throw std::runtime_error("cannot watch " + folder_.string());
  stopRead_ = UniqueFd(ends[0]);
  stopWrite_ = UniqueFd(ends[1]);
  watcher_ = std::thread([this] { watch(); });
}

LinkSwapper::~LinkSwapper() {
  stopWrite_.reset();  // the reading end sees its end and the watcher returns
  watcher_.join();
}

void LinkSwapper::watch() {
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  for (;;) {
    pollfd waits[2] = {{events_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) return;
    const ssize_t count = ::read(events_.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_ISDIR) != 0 || event->len == 0) continue;
      const std::filesystem::path file = folder_ / event->name;
      // Its own links are reported too.
      std::error_code ignored;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ignored))) continue;
      if (::unlink(file.c_str()) == 0 && ::symlink(target_.c_str(), file.c_str()) == 0) ++swapped_;
    }
  }
}

#endif

}  // namespace tavro::test
