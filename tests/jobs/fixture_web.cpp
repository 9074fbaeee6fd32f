/*
 * Registers the routes of a local test server on construction, with the files read from one folder
 * at request time. Most answers are sent at once, while a held one streams half its bytes and then
 * waits at a gate that the test opens from its own thread.
 */
#include "jobs/fixture_web.h"

#include <memory>

#include "support/sandbox.h"

namespace tavro::test {
namespace {

// The match is case-sensitive, so ".MP4" falls through to the general binary type.
std::string contentTypeOf(const std::filesystem::path& name) {
  const std::string ext = name.extension().string();
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

}  // namespace

// The parameter is moved from, so the body and the handlers use folder_.
FixtureWeb::FixtureWeb(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  auto& s = local_.server();
  // Enough threads that fifty held requests all reach their handlers.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  s.Get("/files/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    // The pattern also matches slashes, so a name may lead into a subfolder.
    const std::filesystem::path file = folder_ / std::string(request.matches[1]);
    if (!std::filesystem::exists(file)) {
      response.status = 404;
      return;
    }
    // Archives come as attachments, as file hosts send them: a zip is no media
    // file, and only the attachment makes the HEAD answer name it a file.
    if (file.extension() == ".zip")
      response.set_header("Content-Disposition", "attachment; filename=\"" + file.filename().string() + "\"");
    response.set_content(readFile(file), contentTypeOf(file).c_str());
  });
  s.Get("/typed/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_content(readFile(folder_ / std::string(request.matches[1])), "video/mp4");
  });
  s.Get("/held/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    // The content provider runs after this handler has returned, so it shares ownership of the
    // bytes.
    const auto bytes = std::make_shared<std::string>(readFile(folder_ / name));
    const std::size_t half = bytes->size() / 2;
    response.set_content_provider(
        bytes->size(), contentTypeOf(name).c_str(),
        [this, bytes, half, name](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // The first call sends the bytes before the middle; the next starts at half and takes
          // the path below. With 5 bytes that is 2, then 3. A one-byte file has half 0 and waits
          // before sending anything.
          if (offset < half) return sink.write(bytes->data() + offset, half - offset);
          // The wait also ends at its deadline, and the rest is then sent as if the gate had
          // opened.
          gates_.pass(name);
          return sink.write(bytes->data() + offset, bytes->size() - offset);
        });
  });
  s.Get("/pages/.*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body>A page</body></html>", "text/html; charset=utf-8");
  });
}

// Runs before the members are destroyed; without it, a held download could delay the server's
// shutdown until its gate's deadline.
FixtureWeb::~FixtureWeb() { gates_.openAll(); }

}  // namespace tavro::test
