/*
 * Checks how pasted text becomes a URL and how file names are taken from it. parseLink trims and
 * encodes but otherwise keeps what it was given; parseWebLink is stricter about the scheme and
 * also lowers its case. Results are compared through buffer(), the exact stored text, so a silent
 * normalisation would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/url_text.h"

namespace tavro {
namespace {

// Case, existing escapes such as %2F and the brackets of an IPv6 host must all survive. ftp is
// accepted here, though parseWebLink refuses it.
TEST(ParseLink, ValidLinksComeBackUnchanged) {
  for (const char* link : {"https://example.com/a%20b.mp4?x=1&y=%2F#top",
                           "HTTPS://Example.COM/Clip.MOV", "http://[::1]:8080/x",
                           "ftp://example.com/file"}) {
    const auto url = parseLink(link);
    ASSERT_TRUE(url) << link;
    EXPECT_EQ(std::string(url->buffer()), link);
  }
}

TEST(ParseLink, EncodesWhatABrowserWouldInsteadOfRefusing) {
  struct Case { const char* pasted; const char* url; };
  // Only what is invalid in its place is encoded. The "%" in "100%.mp4" starts no valid escape and
  // becomes %25, the second "#" becomes %23, and a line break inside the link is dropped.
  for (auto c : {Case{"  https://example.com/my clip.mp4\n", "https://example.com/my%20clip.mp4"},
                 Case{"https://example.com/caf\xC3\xA9.mov", "https://example.com/caf%C3%A9.mov"},
                 Case{"https://example.com/100%.mp4", "https://example.com/100%25.mp4"},
                 Case{"https://example.com/a\"b<c>{d}|e^`f\\g", "https://example.com/a%22b%3Cc%3E%7Bd%7D%7Ce%5E%60f%5Cg"},
                 Case{"https://example.com/[1].mp4?q=a b#x#y", "https://example.com/%5B1%5D.mp4?q=a%20b#x%23y"},
                 Case{"https://exa\nmple.com/x", "https://example.com/x"}}) {
    const auto url = parseLink(c.pasted);
    ASSERT_TRUE(url) << c.pasted;
    EXPECT_EQ(std::string(url->buffer()), c.url);
  }
  // segments() decodes, so the encoded space reads as a plain one again.
  EXPECT_EQ(std::string(parseLink("https://example.com/my clip.mp4")->segments().back()), "my clip.mp4");
}

TEST(ParseLink, TextWithoutSchemeIsNoLink) {
  for (const char* text : {"", "   ", "example.com/clip.mp4", "/just/a/path", "://x"})
    EXPECT_FALSE(parseLink(text)) << text;
}

TEST(ParseWebLink, TrimsUnicodeWhiteSpaceAndLowersTheScheme) {
  // Space separators and line breaks beyond ASCII, as links copied from web
  // pages and mails carry them.
  const std::vector<std::string> spaces = {"\xC2\xA0", "\xE2\x80\x82", "\xE2\x80\x8A", "\xE2\x80\xAF",
                                           "\xE3\x80\x80", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                           " \t\r\n"};
  for (const auto& space : spaces) {
    const auto url = parseWebLink(space + "https://example.com/clip.mp4" + space);
    ASSERT_TRUE(url) << space;
    EXPECT_EQ(std::string(url->buffer()), "https://example.com/clip.mp4");
  }
  // Only the scheme is lowered; the capital in the path stays, since paths can be case-sensitive.
  for (const char* loud : {"HTTP://example.com/Clip.mp4", "Http://example.com/Clip.mp4"})
    EXPECT_EQ(std::string(parseWebLink(loud)->buffer()), "http://example.com/Clip.mp4") << loud;
  EXPECT_FALSE(parseWebLink("FTP://example.com/clip.mp4"));
}

TEST(LastPathSegment, SkipsTheEmptyOneATrailingSlashLeaves) {
  struct Case { const char* link; const char* last; };
  // The result is decoded, several trailing slashes are skipped, and a link without a path gives
  // an empty string.
  for (auto c : {Case{"https://example.com/a/clip.mp4", "clip.mp4"}, Case{"https://example.com/a/clip.mp4/", "clip.mp4"},
                 Case{"https://example.com/a/clip%20one.mp4//", "clip one.mp4"}, Case{"https://example.com/", ""},
                 Case{"https://example.com", ""}})
    EXPECT_EQ(lastPathSegment(*parseLink(c.link)), c.last) << c.link;
}

TEST(FileNameParts, ExtensionAndStem) {
  EXPECT_EQ(extensionOf("clip.final.MOV"), "MOV");
  EXPECT_EQ(stemOf("clip.final.MOV"), "clip.final");
  EXPECT_EQ(extensionOf("README"), "");
  EXPECT_EQ(stemOf("README"), "README");
  // A dot at the very start separates no extension, so hidden files have none.
  EXPECT_EQ(extensionOf(".hidden"), "");
  // Only the last dot splits the name; earlier ones belong to the stem.
  EXPECT_EQ(stemOf("_.hidden.mov"), "_.hidden");
}

}  // namespace
}  // namespace tavro
