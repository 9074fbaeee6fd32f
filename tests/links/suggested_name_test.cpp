#include "links/suggested_name.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(SuggestedFileName, ServerNameThenFinalAddressThenRequestedOneWithTheTypesExtension) {
  struct Case {
    const char* requested;
    const char* final;
    const char* type;
    const char* disposition;
    const char* name;
  };
  const Case cases[] = {
      // A short link that redirects is named after where it ends.
      {"https://sho.rt/abc", "https://cdn.example.com/media/clip.mp4", "video/mp4", "", "clip.mp4"},
      {"https://sho.rt/abc", "https://cdn.example.com/media/clip.mp4/", "video/mp4", "", "clip.mp4"},
      // The requested address only when the final one names nothing.
      {"https://sho.rt/abc.mov", "https://cdn.example.com/", "", "", "abc.mov"},
      {"https://sho.rt/abc.mov", "", "", "", "abc.mov"},
      {"https://sho.rt/", "https://cdn.example.com/", "", "", "download"},
      // The server's own name wins.
      {"https://sho.rt/abc", "https://cdn.example.com/x.bin", "", "attachment; filename=\"Take 1.mov\"", "Take 1.mov"},
      // A name without an extension gets its type's; one with an extension keeps it.
      {"https://e.com/footage", "https://e.com/footage", "video/mp4", "", "footage.mp4"},
      {"https://e.com/footage", "https://e.com/footage", "Video/QuickTime; charset=binary", "", "footage.mov"},
      {"https://e.com/f", "https://e.com/f", "video/webm", "", "f.webm"},
      {"https://e.com/f", "https://e.com/f", "video/x-matroska", "", "f.mkv"},
      {"https://e.com/f", "https://e.com/f", "video/x-msvideo", "", "f.avi"},
      {"https://e.com/f", "https://e.com/f", "audio/mpeg", "", "f.mp3"},
      {"https://e.com/f", "https://e.com/f", "audio/mp4", "", "f.m4a"},
      {"https://e.com/f", "https://e.com/f", "audio/wav", "", "f.wav"},
      {"https://e.com/f", "https://e.com/f", "audio/x-wav", "", "f.wav"},
      {"https://e.com/f", "https://e.com/f", "audio/aac", "", "f.aac"},
      {"https://e.com/f", "https://e.com/f", "image/jpeg", "", "f.jpg"},
      {"https://e.com/f", "https://e.com/f", "image/png", "", "f.png"},
      {"https://e.com/f", "https://e.com/f", "application/zip", "", "f.zip"},
      {"https://e.com/f", "https://e.com/f", "application/octet-stream", "", "f"},
      {"https://e.com/f", "https://e.com/f", "", "attachment; filename=report", "report"},
      {"https://e.com/f", "https://e.com/f", "video/mp4", "attachment; filename=report", "report.mp4"},
      {"https://e.com/clip.MOV", "https://e.com/clip.MOV", "video/mp4", "", "clip.MOV"},
      {"https://e.com/", "https://e.com/", "video/mp4", "", "download.mp4"},
      // An extension that names no media or archive gives way to the type's.
      {"https://e.com/get.php?id=5", "https://e.com/get.php?id=5", "video/mp4", "", "get.mp4"},
      {"https://e.com/get.php?id=5", "https://e.com/get.php?id=5", "application/zip", "", "get.zip"},
      {"https://e.com/pack", "https://e.com/pack", "application/x-zip-compressed", "", "pack.zip"},
      {"https://e.com/d", "https://e.com/d", "audio/mpeg", "attachment; filename=\"Song.bin\"", "Song.mp3"},
      {"https://e.com/get.php", "https://e.com/get.php", "application/octet-stream", "", "get.php"},
      {"https://e.com/get.php", "https://e.com/get.php", "", "", "get.php"},
      // Media and archive extensions stay whatever the type says.
      {"https://e.com/old.flv", "https://e.com/old.flv", "video/mp4", "", "old.flv"},
      {"https://e.com/a.WMV", "https://e.com/a.WMV", "video/mp4", "", "a.WMV"},
      {"https://e.com/still.jpg", "https://e.com/still.jpg", "video/mp4", "", "still.jpg"},
      {"https://e.com/all.7z", "https://e.com/all.7z", "application/zip", "", "all.7z"},
      // Text after a dot that is no extension is part of the name.
      {"https://e.com/Take%201.5", "https://e.com/Take%201.5", "video/mp4", "", "Take 1.5.mp4"},
      {"https://e.com/d", "https://e.com/d", "video/mp4", "attachment; filename=\"v2.final cut\"",
       "v2.final cut.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggestedFileName({.requestedUrl = c.requested, .finalUrl = c.final, .contentType = c.type,
                                 .disposition = c.disposition}),
              c.name)
        << c.requested << " -> " << c.final << " " << c.type;
  }
}

}  // namespace
}  // namespace tavro
