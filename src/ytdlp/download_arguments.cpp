#include "ytdlp/download_arguments.h"

#include <filesystem>

#include "base/config.h"
#include "base/naming.h"
#include "base/number_text.h"
#include "jobs/name_suffix.h"
#include "media/process.h"

namespace tavro {
namespace {

std::string withoutTrailingSlash(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// yt-dlp's output template treats "%" as the start of a field; "%%" is a literal sign.
std::string templateLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// The "-f" format selector and "-S" sort order for the job's mode. "[has_drm!=?true]"
// keeps formats that say nothing about DRM; without the "?" yt-dlp drops every
// format whose has_drm field is unset, which is most of them.
void appendFormatChoice(std::vector<std::string>& args, const Job& job) {
  const std::string sortPrefix =
      job.maxHeight ? "res:" + std::to_string(*job.maxHeight) + "," : std::string("res,");
  if (job.mode == "audio") {
    args.insert(args.end(), {"-f", "ba[has_drm!=?true]/b[has_drm!=?true]", "-S", "abr,acodec:aac",
                             "-x", "--audio-format", "wav"});
  } else if (job.mode == "video") {
    args.insert(args.end(),
                {"-f", "bv*[dynamic_range=SDR][has_drm!=?true]/bv*[has_drm!=?true]/b[has_drm!=?true]",
                 "-S", sortPrefix + "fps,vcodec:h264,vbr"});
  } else {
    args.insert(args.end(),
                {"-f",
                 "bv*[dynamic_range=SDR][has_drm!=?true]+ba[has_drm!=?true]/"
                 "b[dynamic_range=SDR][has_drm!=?true]/bv*[has_drm!=?true]+ba[has_drm!=?true]/"
                 "b[has_drm!=?true]",
                 "-S", sortPrefix + "fps,vcodec:h264,acodec:aac,vbr,abr", "--merge-output-format",
                 "mp4"});
  }
}

}  // namespace

std::vector<std::string> downloadArguments(const Job& job, const std::string& url) {
  // yt-dlp runs in the job's own place and writes there, pieces and finished
  // file alike. "." names it without a path yt-dlp would expand ("$VAR", "~"),
  // and overrides any folder a configuration file of the user's names.
  std::vector<std::string> args = {
      "--no-playlist", "--newline", "--progress", "--no-colors", "--windows-filenames",
      "-P", ".",
      "-P", "temp:.",
      "-o", "%(title).150B" + templateLiteral(suffix(job)) + ".%(ext)s"};
  appendFormatChoice(args, job);
  // Fixed notation with a fraction: an exponent's "-" would split yt-dlp's
  // "*start-end" range in the wrong place.
  if (job.start || job.end) {
    const std::string end = job.end ? shortestDecimal(*job.end) : "inf";
    args.insert(args.end(),
                {"--download-sections", "*" + shortestDecimal(job.start.value_or(0)) + "-" + end});
  }
  args.insert(args.end(),
              {"--progress-template",
               "download:FP %(progress.status)s %(progress.downloaded_bytes)s "
               "%(progress.total_bytes)s %(progress.total_bytes_estimate)s",
               "--print", "before_dl:FT %(title)s", "--print", "after_move:FF %(filepath)s",
               "--remote-components", "ejs:github"});
  // yt-dlp takes a folder here and finds both ffmpeg and ffprobe in it.
  if (hasTool("ffmpeg")) args.insert(args.end(), {"--ffmpeg-location", withoutTrailingSlash(TOOLS)});
  if (hasTool("deno")) args.insert(args.end(), {"--js-runtimes", "deno:" + tool("deno").string()});
  // HLS and DASH streams fetch four fragments at once.
  args.insert(args.end(), {"--concurrent-fragments", "4"});
  // "--" ends the options, so a link can never be read as one.
  args.insert(args.end(), {"--", url});
  return args;
}

}  // namespace tavro
