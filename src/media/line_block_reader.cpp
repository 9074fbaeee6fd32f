#include "media/line_block_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {
namespace {

// One read takes up to this much: a fast child's output arrives in few system
// calls, and a quiet one's reader stays small.
constexpr std::size_t BLOCK = 64 * 1024;

}  // namespace

LineBlockReader::LineBlockReader(int fd, std::size_t longestLine)
    : fd_(fd), longest_(longestLine), data_(new char[BLOCK]), capacity_(BLOCK) {}

void LineBlockReader::makeRoom() {
  // The unfinished line moves to the front; usually a few bytes.
  const std::size_t rest = size_ - handedOver_;
  if (handedOver_ > 0) std::memmove(data_.get(), data_.get() + handedOver_, rest);
  handedOver_ = 0;
  size_ = rest;
  // A line longer than the block grows the buffer: it waits here whole until
  // its line feed comes.
  if (capacity_ - size_ < BLOCK / 2) {
    const std::size_t larger = capacity_ * 2;
    std::unique_ptr<char[]> grown(new char[larger]);
    std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = larger;
  }
}

std::string_view LineBlockReader::next() {
  makeRoom();
  for (;;) {
    const ssize_t got = ::read(fd_, data_.get() + size_, capacity_ - size_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    std::string_view fresh(data_.get() + size_, static_cast<std::size_t>(got));
    if (dropping_) {
      const std::size_t end = fresh.find('\n');
      if (end == std::string_view::npos) continue;
      // The cut line ends here; what follows moves up to its kept start.
      std::memmove(data_.get() + size_, fresh.data() + end, fresh.size() - end);
      fresh = std::string_view(data_.get() + size_, fresh.size() - end);
      dropping_ = false;
    }
    size_ += fresh.size();
    const std::size_t lastLineFeed = fresh.rfind('\n');
    if (lastLineFeed != std::string_view::npos) {
      handedOver_ = static_cast<std::size_t>(fresh.data() - data_.get()) + lastLineFeed + 1;
      return {data_.get(), handedOver_};
    }
    cutUnfinishedLine();
    if (capacity_ - size_ < BLOCK / 2) makeRoom();
  }
}

void LineBlockReader::cutUnfinishedLine() {
  // Only a line that has no line feed yet is looked at: one completed in the
  // same read as it passed the limit is handed over whole, at most one read
  // longer than the limit.
  if (size_ - handedOver_ <= longest_) return;
  size_ = handedOver_ + longest_;
  dropping_ = true;
}

}  // namespace tavro
