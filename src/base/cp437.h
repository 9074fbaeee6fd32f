// Text from the DOS code page that zip archives assume when they say nothing else.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// `bytes` read as code page 437 (the original IBM PC's), as UTF-8. Bytes below
// 0x80 stay as they are; every other byte becomes the character the code page
// gives it, so any input yields valid UTF-8.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace tavro
