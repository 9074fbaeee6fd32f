// Reading a pipe in large blocks and handing over its complete lines a block at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavro {

// Calls `each` with the bytes of every line in `block` (whole lines, each
// ending in "\n"), line feed left out, in order.
template <class Each>
void forEachLine(std::string_view block, Each&& each) {
  const char* const data = block.data();
  std::size_t lineStart = 0, at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: typical output lines are a handful of bytes, too
    // short for a memchr call per line to pay off.
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; at + 8 <= block.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + at, 8);
      const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0AULL;  // zero bytes where line feeds are
      // The top bit of each byte of x that is zero, and no other (no borrow
      // crosses bytes, unlike the shorter subtraction form).
      std::uint64_t lineFeeds = ~(((x & LOW7) + LOW7) | x | LOW7);
      while (lineFeeds != 0) {
        const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(lineFeeds) / 8);
        each(std::string_view(data + lineStart, end - lineStart));
        lineStart = end + 1;
        lineFeeds &= lineFeeds - 1;
      }
    }
  }
  for (; at < block.size(); ++at) {
    if (data[at] != '\n') continue;
    each(std::string_view(data + lineStart, at - lineStart));
    lineStart = at + 1;
  }
}

class LineBlockReader {
 public:
  // Reads `fd`, which stays owned by the caller. A line longer than
  // `longestLine` bytes is cut to that many: the rest up to its line feed is
  // read and dropped, so an endless line never grows the buffer without end.
  explicit LineBlockReader(int fd, std::size_t longestLine = SIZE_MAX);
  LineBlockReader(const LineBlockReader&) = delete;
  LineBlockReader& operator=(const LineBlockReader&) = delete;

  // Blocks until at least one more line is complete and returns every complete
  // line read so far, each ending in "\n"; returns an empty view at the end of
  // the stream or on a read error. The view stays valid until the next call.
  // Bytes after the last line feed wait for the next call, and at the end of
  // the stream they are dropped with the reader.
  std::string_view next();

 private:
  void makeRoom();

  // Cuts the unfinished line at the end of the buffer to longest_ bytes.
  void cutUnfinishedLine();

  const int fd_;
  const std::size_t longest_;
  bool dropping_ = false;  // inside a cut line: bytes up to its line feed are dropped
  std::unique_ptr<char[]> data_;
  std::size_t capacity_;
  std::size_t handedOver_ = 0;  // bytes at the front already returned as lines
  std::size_t size_ = 0;        // bytes held, handed over or not
};

}  // namespace tavro
