// Reading and writing multibyte text as UTF-8 on one thread.
#pragma once

namespace tavro {

// While it lives, the calling thread's character locale is UTF-8 whatever the
// process locale is, so libraries that convert names through the locale (such
// as libarchive for entry names) keep every character. Does nothing when the
// system has no such locale.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  void* utf8_ = nullptr;      // the locale_t made for this object
  void* previous_ = nullptr;  // the thread's locale_t before it
};

}  // namespace tavro
