/*
 * Checks how share links and ids from two storage services are turned into direct download
 * addresses. Results are compared as whole strings, so the order of query items and their encoding
 * count too.
 */
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "links/service_links.h"
#include "links/services.h"

namespace tavro {
namespace {

// Existing dl and raw items go, other items such as rlkey keep their place, and raw=1 is appended.
// The fragment stays behind the query, and an empty query ("?#top") must not leave a stray "&"
// before raw=1.
TEST(DropboxDownloadURL, DropsDlAndRawAndEndsWithRawOne) {
  struct Case { const char* link; const char* expected; };
  const Case cases[] = {
      {"https://www.dropbox.com/s/abc/clip.mp4?dl=0", "https://www.dropbox.com/s/abc/clip.mp4?raw=1"},
      {"https://www.dropbox.com/scl/fi/x/clip.mp4?rlkey=k1&dl=1",
       "https://www.dropbox.com/scl/fi/x/clip.mp4?rlkey=k1&raw=1"},
      {"https://www.dropbox.com/s/abc/clip.mp4?raw=1&dl=0", "https://www.dropbox.com/s/abc/clip.mp4?raw=1"},
      {"https://www.dropbox.com/s/abc/clip.mp4", "https://www.dropbox.com/s/abc/clip.mp4?raw=1"},
      {"https://www.dropbox.com/s/abc/clip.mp4?#top", "https://www.dropbox.com/s/abc/clip.mp4?raw=1#top"},
  };
  for (const auto& c : cases) {
    const auto link = boost::urls::parse_uri(c.link).value();
    EXPECT_EQ(std::string(dropboxDownloadURL(link).buffer()), c.expected) << c.link;
  }
}

TEST(DriveDownloadURL, BuildsTheDownloadHostAddress) {
  EXPECT_EQ(std::string(driveDownloadURL("1AbCdEfGhIjK_-9").buffer()),
            "https://drive.usercontent.google.com/download?id=1AbCdEfGhIjK_-9&export=download&confirm=t");
  // An id from a pasted "id=" value cannot add query items of its own.
  EXPECT_EQ(std::string(driveDownloadURL("a&confirm=x").buffer()),
            "https://drive.usercontent.google.com/download?id=a%26confirm=x&export=download&confirm=t");
}

}  // namespace
}  // namespace tavro
