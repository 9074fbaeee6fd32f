/*
 * Checks the UTF-8 helpers and the code page 437 conversion, mostly by sweeping every position,
 * length or byte value instead of picking samples. The conversion's results are judged with the
 * UTF-8 helpers themselves.
 */
#include "base/utf8.h"

#include "base/cp437.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tavro {
namespace {

TEST(TailStart, FindsWhereTheLastCharactersBeginAtEveryLength) {
  // One, two, three and four-byte characters, long enough for the word-wise scan.
  std::string text;
  // Ten rounds of 1 + 2 + 3 + 4 bytes give 100 bytes for 40 characters.
  for (int i = 0; i < 40; ++i) text += i % 4 == 0 ? "a" : i % 4 == 1 ? "\xC3\xA9" : i % 4 == 2 ? "\xE2\x82\xAC" : "\xF0\x9F\x8E\xAC";
  const std::size_t total = countCodePoints(text);
  // The last two rounds ask for more characters than there are and must get the whole text.
  for (std::size_t keep = 0; keep <= total + 2; ++keep) {
    const std::size_t start = tailStart(text, keep);
    EXPECT_EQ(countCodePoints(std::string_view(text).substr(start)), std::min(keep, total)) << keep;
    // Continuation bytes have the form 10xxxxxx, so the mask proves the tail doesn't begin inside
    // a character. With keep at 0 the start is the end of the text.
    EXPECT_TRUE(start == text.size() || (static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) << keep;
  }
}

TEST(IsAscii, SeesAHighByteAnywhere) {
  // 37 is no multiple of eight, so a scan by words has a remainder to handle too.
  const std::string plain(37, 'x');
  EXPECT_TRUE(isAscii(plain));
  EXPECT_TRUE(isAscii(""));
  for (std::size_t at = 0; at < plain.size(); ++at) {
    std::string text = plain;
    text[at] = '\x80';
    EXPECT_FALSE(isAscii(text)) << at;
  }
}

TEST(Cp437, EveryByteBecomesOneCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string text = cp437ToUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_TRUE(isValidUtf8(text)) << b;
    EXPECT_EQ(countCodePoints(text), 1u) << b;
  }
  EXPECT_EQ(cp437ToUtf8("Caf\x82 \x9a\xe1 \xb0 \xe3"), "Café Üß ░ π");
}

}  // namespace
}  // namespace tavro
