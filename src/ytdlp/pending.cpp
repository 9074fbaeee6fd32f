// Placeholders until the yt-dlp integration lands; each fails clearly.
#include "jobs/acquire_error.h"
#include "ytdlp/maintenance.h"
#include "ytdlp/ytdlp_download.h"
#include "ytdlp/ytdlp_error.h"

namespace tavro {

void viaYtDlp(const JobPtr&, const std::string&) {
  throw AcquireError("Downloads from video sites are not built yet.");
}
void refreshVersion() {}
std::pair<bool, std::string> updateYtDlp() { return {false, "yt-dlp updates are not built yet"}; }
void autoUpdate() {}

}  // namespace tavro
