/*
 * Installs a UTF-8 character locale on the constructing thread and, on destruction, puts the
 * previous one back before freeing it, so both must happen on the same thread.
 */
#include "platform/utf8_locale.h"

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace tavro {

namespace {

#if defined(__APPLE__)
constexpr const char* UTF8_CTYPE = "UTF-8";
#else
constexpr const char* UTF8_CTYPE = "C.UTF-8";
#endif

}  // namespace

ThreadUtf8Locale::ThreadUtf8Locale() {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, UTF8_CTYPE, static_cast<locale_t>(0));
  // utf8_ stays null, which tells the destructor to change nothing.
  if (utf8 == static_cast<locale_t>(0)) return;
  utf8_ = utf8;
  previous_ = ::uselocale(utf8);
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (!utf8_) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(utf8_));
}

}  // namespace tavro
