/*
 * Feeds raw yt-dlp output to ytdlpError and compares the result, byte for byte, with the sentence
 * a user should read. One table holds the inputs and expected results, and a single loop runs it.
 * The rows cover the stages in turn: choosing a line of the report, trimming it, cutting an
 * extractor prefix, then matching known phrases that add advice or replace the message. The advice
 * texts are shared constants, so their wording here has to match what ytdlpError returns exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "ytdlp/ytdlp_error.h"

namespace tavro {
namespace {

// Appended to the original message, so the leading space separates the two sentences.
const std::string signIn = " Quorvel can only get videos anyone can watch without signing in.";
const std::string update =
    " The site may have changed: press \"Update downloader\" in Quorvel and try again.";
// Stands alone with no leading space, because it replaces the message instead of following it.
const std::string drm =
    "This video is copy-protected (DRM), so it can't be downloaded. Ask the owner for the file or a "
    "download link.";
const std::string unsupported = "Quorvel doesn't know how to download from that site.";

// One row of the table; rows are filled by position, so the field order matters.
struct Case {
  // Printed only when the row fails, to tell which one it was.
  const char* what;
  std::string report;
  std::string sentence;
};

TEST(YtdlpError, ReportsBecomeTheirSentences) {
  // Row order has no effect, as each call gets its own report. Several rows pin precedence by
  // matching two rules at once: DRM text with "HTTP Error 403" expects only the drm sentence, and
  // "Sign in to confirm (HTTP Error 403)" gets signIn but not update. As a full trace, "ERROR:
  // [youtube] x: nsig extraction failed" loses its error tag, then "[youtube] x: ", and gains
  // update at the end. A bare "ERROR:" expects an empty string, while a report with only empty
  // lines expects "The download failed."
  const Case cases[] = {
      {"empty report", "", "The download failed."},
      {"only empty lines", "\n\n", "The download failed."},
      {"error above a trailing warning",
       "[generic] x: Downloading\nERROR: Something broke\nWARNING: later note\n", "Something broke"},
      {"the later of two errors", "ERROR: first\nERROR: second\n", "second"},
      {"error text trimmed of tabs and Unicode spaces only",
       "ERROR: \t\u00a0\u3000 words \u2009\t\n", "words"},
      {"error keeps a trailing vertical tab (a line break, not a space)", "ERROR:  words\v\n",
       "words\v"},
      {"error must start the line", " ERROR: indented\nlast line\n", "last line"},
      {"lower-case error tag is no error line", "error: lower\nlast line\n", "last line"},
      {"no error line: last line untrimmed", "first\n  last line  \n", "  last line  "},
      {"no error line: prefix rule still applies", "[youtube] abc: Unsupported URL: x\n", unsupported},
      {"bare error tag", "ERROR:\n", ""},
      {"error tag with blanks only", "ERROR:  \t \n", ""},
      {"extractor tag and id are cut", "ERROR: [vimeo] 12345: The owner removed it\n",
       "The owner removed it"},
      {"id with hyphens and Unicode letters", "ERROR: [site] ä_b-9: gone\n", "gone"},
      // Word characters by Unicode: a combining mark (e + U+0301), connector
      // punctuation other than "_" (U+203F), a non-Latin digit (U+0663).
      {"id with a combining mark", "ERROR: [site] caf\u0065\u0301: gone\n", "gone"},
      {"id with connector punctuation", "ERROR: [site] a\u203fb: gone\n", "gone"},
      {"id with an Arabic-Indic digit", "ERROR: [site] x\u0663: gone\n", "gone"},
      {"id with other punctuation keeps its prefix", "ERROR: [site] a.b: gone\n", "[site] a.b: gone"},
      {"id with a dot does not match, nothing is cut", "ERROR: [site] a.b: gone\n", "[site] a.b: gone"},
      {"no space after the tag, nothing is cut", "ERROR: [site]abc: gone\n", "[site]abc: gone"},
      {"tag holding ': ' cuts at the first one", "ERROR: [a: b] id: text\n", "b] id: text"},
      {"private video caught through lower-casing, after the cut",
       "ERROR: [youtube] dQw4w9WgXcQ: Private Video. Sign in if you've been granted access\n",
       "Private Video. Sign in if you've been granted access" + signIn},
      {"sign-in phrase", "ERROR: [youtube] x: Sign in to confirm your age\n",
       "Sign in to confirm your age" + signIn},
      {"sign-in phrase is case-sensitive", "ERROR: sign in to confirm your age\n",
       "sign in to confirm your age"},
      {"members-only in any case", "ERROR: This video is MEMBERS-ONLY content\n",
       "This video is MEMBERS-ONLY content" + signIn},
      {"copy protection replaces the message and beats row 6",
       "ERROR: [x] y: This video is DRM protected (HTTP Error 403)\n", drm},
      {"drm phrase is case-sensitive", "ERROR: drm protected\n", "drm protected"},
      {"unsupported site", "ERROR: Unsupported URL: https://example.com/\n", unsupported},
      {"forbidden", "ERROR: unable to download video data: HTTP Error 403: Forbidden\n",
       "unable to download video data: HTTP Error 403: Forbidden" + update},
      {"nsig", "ERROR: [youtube] x: nsig extraction failed\n", "nsig extraction failed" + update},
      {"nsig is case-sensitive", "ERROR: NSIG extraction failed\n", "NSIG extraction failed"},
      {"challenge", "ERROR: n challenge solving failed\n", "n challenge solving failed" + update},
      {"challenge is case-sensitive", "ERROR: Challenge failed\n", "Challenge failed"},
      {"sign-in row comes before the update rows", "ERROR: Sign in to confirm (HTTP Error 403)\n",
       "Sign in to confirm (HTTP Error 403)" + signIn},
      {"anything else unchanged", "ERROR: Requested format is not available\n",
       "Requested format is not available"},
  };
  // EXPECT_EQ doesn't stop the test, so one failing row still lets the later ones run.
  for (const auto& c : cases) EXPECT_EQ(ytdlpError(c.report), c.sentence) << c.what;
}

}  // namespace
}  // namespace tavro
