// The helper executable driven over loopback like the panel drives it: jobs from
// posting to their end, with links served by a local web server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "jobs/helper_run.h"
#include "media/process.h"
#include "platform/reveal.h"
#include "support/media_fixtures.h"
#include "support/media_kinds.h"
#include "support/small_volume.h"
#include "support/stand_in.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

const fs::path MAKE_ZIP = fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py";

// Entries are written "name=content", or "name*size" for a file of that many bytes. They are taken
// by value because the archive's path is put in front of them as the script's first argument. A
// failed ASSERT leaves only this function; the calling test goes on.
void makeZip(const fs::path& archive, std::vector<std::string> entries) {
  entries.insert(entries.begin(), archive.string());
  ASSERT_EQ(run(nullptr, MAKE_ZIP, entries).code, 0) << archive;
}

// A job without a "files" key counts as one with no files.
std::vector<std::string> filesOf(const json& job) { return job.value("files", std::vector<std::string>{}); }

// Matches how the "done" log line shows a path; it adds the quotes and escapes nothing.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

TEST_F(HelperRun, DirectLinkEndsDoneWithItsUniqueFileAndLogLines) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  const Answer answer = call("POST", "/tavro", json{{"url", link}, {"outDir", out().string()}}.dump());
  ASSERT_EQ(answer.status, 200) << answer.payload;
  // A worker may take the job before the answer is written, so both states are right here.
  EXPECT_THAT(answer.body["status"].get<std::string>(), ::testing::AnyOf("queued", "working"));
  EXPECT_EQ(answer.body["percent"], 0);
  EXPECT_EQ(answer.body["mode"], "av");
  const std::string id = answer.body["id"];
  EXPECT_TRUE(logged("tavro " + id + " " + link + " -> " + out().string()));

  const json first = finished(id);
  EXPECT_EQ(first["status"], "done");
  EXPECT_EQ(first["stage"], "Done");
  EXPECT_EQ(first["percent"], 100);
  EXPECT_EQ(first["title"], "clip");
  EXPECT_FALSE(first.contains("error"));
  EXPECT_FALSE(first.contains("note"));
  EXPECT_EQ(filesOf(first), std::vector<std::string>{(out() / "clip.mp4").string()});
  // Comparing the bytes shows that the whole file arrived, not just that the name exists.
  EXPECT_EQ(readFile(out() / "clip.mp4"), readFile(webFile("clip.mp4")));
  EXPECT_TRUE(logged("done " + id + ": [" + quoted(out() / "clip.mp4") + "]"));
  // The part file became the result; nothing is left in the working folder.
  EXPECT_TRUE(fs::is_empty(out() / ".tavro-parts"));

  // The same link again into the same folder takes the next free name.
  const std::string again = startJob({{"url", link}, {"outDir", out().string()}});
  // The second job starts after the first has finished, so clip.mp4 is already there and both
  // title and file become "clip 2".
  const json second = finished(again);
  EXPECT_EQ(second["status"], "done");
  EXPECT_EQ(second["title"], "clip 2");
  EXPECT_EQ(filesOf(second), std::vector<std::string>{(out() / "clip 2.mp4").string()});

  // Cancelling a finished job is harmless and changes nothing.
  const Answer cancel = call("POST", "/cancel?id=" + id);
  EXPECT_EQ(cancel.status, 200);
  EXPECT_EQ(cancel.body, json({{"ok", true}}));
  // The cancel answered ok, so the status has to be read again to show that it stayed "done".
  EXPECT_EQ(job(id)["status"], "done");

  // The list holds both, oldest first.
  const json list = call("GET", "/jobs").body;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[1]["id"], again);
}

TEST_F(HelperRun, LinkWithoutExtensionThatHeadCallsVideoIsDownloadedAsAFile) {
  // The same bytes under a name without an extension, so ".mp4" can't come from the link.
  fs::copy_file(webFile("clip.mp4"), webFile("footage"));
  startHelper();
  const std::string id = startJob({{"url", web.url("/typed/footage")}, {"outDir", out().string()}});
  const json done = finished(id);
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["title"], "footage");
  // The type names the extension the link lacks.
  EXPECT_EQ(filesOf(done), std::vector<std::string>{(out() / "footage.mp4").string()});
  EXPECT_EQ(readFile(out() / "footage.mp4"), readFile(webFile("clip.mp4")));
}

TEST_F(HelperRun, ZipArchivesGiveTheirMediaFilesSortedOrFailNamingTheFolder) {
  // Two entries should be left out for different reasons: notes.txt is no media file, while
  // ._b.mp4 has a media extension but lies under __MACOSX.
  makeZip(webFile("pack.zip"), {"b.mp4=bb", "A.mov=aa", "notes.txt=x", "__MACOSX/._b.mp4=zz"});
  makeZip(webFile("docs.zip"), {"notes.txt=x", "more/readme.md=y"});
  startHelper();
  const std::string media = startJob({{"url", web.url("/files/pack.zip")}, {"outDir", out("a").string()}});
  // Each job has its own folder, so the two can run side by side without affecting each other's
  // names.
  const std::string docs = startJob({{"url", web.url("/files/docs.zip")}, {"outDir", out("b").string()}});

  const json unpacked = finished(media);
  EXPECT_EQ(unpacked["status"], "done") << unpacked.dump();
  // Upper case sorts before lower case; the __MACOSX copy and the text are left out.
  EXPECT_EQ(filesOf(unpacked),
            (std::vector<std::string>{(out("a") / "pack/A.mov").string(), (out("a") / "pack/b.mp4").string()}));
  // Unpacking keeps the downloaded archive beside the folder made from it.
  EXPECT_TRUE(fs::exists(out("a") / "pack.zip"));

  const json failed = finished(docs);
  const std::string message =
      "The download had no video, audio or image files in it. It's in " + (out("b") / "docs").string() + ".";
  EXPECT_EQ(failed["status"], "error");
  EXPECT_EQ(failed["stage"], "Failed");
  EXPECT_EQ(failed["error"], message);
  // The job failed, yet what was unpacked stays, because the message sends the user to that
  // folder.
  EXPECT_TRUE(fs::exists(out("b") / "docs/notes.txt"));
  EXPECT_TRUE(logged("error " + docs + ": " + message));
}

TEST_F(HelperRun, TheOneMediaFileOfAnArchiveIsCutBesideItself) {
  const fs::path take = box / "take.mp4";
  makeClip(take, 2);
  ASSERT_EQ(run(nullptr, "/usr/bin/python3",
                {"-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], sys.argv[3])",
                 webFile("pack.zip").string(), take.string(), "Footage/take.mp4"})
                .code,
            0);
  startHelper();
  const json done = finished(startJob({{"url", web.url("/files/pack.zip")}, {"outDir", out().string()},
                                       {"start", 0}, {"end", 1}}));
  ASSERT_EQ(done["status"], "done") << done.dump();
  const fs::path cut = out() / "pack/Footage/take [0m00s-0m01s].mp4";
  EXPECT_EQ(filesOf(done), std::vector<std::string>{cut.string()});
  EXPECT_NEAR(probeDuration(cut), 1.0, 0.2);
  EXPECT_TRUE(fs::exists(out() / "pack/Footage/take.mp4"));
}

TEST_F(HelperRun, ArchivesUnpackThemselvesWhateverTheirNamesAndLeadingBytes) {
  struct Case {
    std::string name;  // as served and saved; the ones before it sit beside it
    std::string link;  // its path on the web server
    std::string entry;
  };
  // The order matters. Read as a wildcard pattern, "Footage [1].zip" matches "Footage 1.zip",
  // "Take*.zip" matches "Take1.zip" and "Shot?.zip" matches "ShotA.zip". Each plain name is
  // therefore downloaded first, so that it lies in the folder when the pattern-like name is
  // unpacked.
  const std::vector<Case> cases = {
      {"Footage 1.zip", "/files/Footage%201.zip", "plain.mov"},
      {"Footage [1].zip", "/files/Footage%20%5B1%5D.zip", "bracket.mov"},
      {"Take1.zip", "/files/Take1.zip", "one.mov"},
      {"Take*.zip", "/files/Take%2A.zip", "star.mov"},
      {"ShotA.zip", "/files/ShotA.zip", "a.mov"},
      {"Shot?.zip", "/files/Shot%3F.zip", "question.mov"},
      {"setup.zip", "/files/setup.zip", "sfx.mov"},
  };
  // Each entry's content is its archive's own name, so reading the entry back tells which archive
  // was really opened.
  for (const auto& c : cases) makeZip(webFile(c.name), {c.entry + "=" + c.name});
  // A self-extractor: a program in front of the archive's first entry.
  writeFile(webFile("setup.zip"), std::string(70000, 'M') + readFile(webFile("setup.zip")));
  startHelper();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One job at a time into one shared folder: the earlier archives must already be there when
    // the next is unpacked.
    const json done = finished(startJob({{"url", web.url(c.link)}, {"outDir", out().string()}}));
    // The folder takes the archive's name without ".zip", special characters included: "Take*.zip"
    // unpacks into "Take*".
    const fs::path unpacked = out() / fs::path(c.name).stem() / c.entry;
    EXPECT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(filesOf(done), std::vector<std::string>{unpacked.string()});
    EXPECT_EQ(readFile(unpacked), c.name);
  }
}

TEST_F(HelperRun, AnArchiveThatWouldFillTheDiskStopsWithASentence) {
  // A tenth of this 64 MiB volume stays free; the archive packs 64 MiB.
  const auto volume = SmallVolume::make(out("volume"), 64ull << 20);
  // Without a volume of limited size there is nothing to fill, so the test is skipped rather than
  // failed.
  if (!volume) GTEST_SKIP() << "no volume can be mounted here";
  // huge.mov unpacks to 67108864 bytes, which is 64 MiB and the volume's whole size, so it can't
  // fit. first.mov stands before it to show that finished entries are kept.
  makeZip(webFile("fill.zip"), {"first.mov=kept", "huge.mov*67108864"});
  startHelper();
  const json stopped = finished(startJob({{"url", web.url("/files/fill.zip")}, {"outDir", volume->path().string()}}));
  const fs::path dest = volume->path() / "fill";
  EXPECT_EQ(stopped["status"], "error");
  EXPECT_EQ(stopped["error"], "Stopped unzipping fill.zip because the disk is almost full. What was unpacked so far is in " +
                                  dest.string() + "; its last file is incomplete.");
  EXPECT_EQ(readFile(dest / "first.mov"), "kept");
  // A tenth of 67108864 is 6710886 bytes; that much must still be free after the stop.
  EXPECT_GE(fs::space(volume->path()).available, (64ull << 20) / 10);
}

TEST_F(HelperRun, InOutPointsAndModesCutTheDownload) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  // Three jobs from one link, each with its own folder, so no result gets a number added to its
  // name.
  const std::string ranged =
      startJob({{"url", link}, {"outDir", out("av").string()}, {"start", 0.5}, {"end", 1.5}});
  const std::string sound =
      startJob({{"url", link}, {"outDir", out("audio").string()}, {"mode", "audio"}, {"dropWhole", true}});
  const std::string picture =
      startJob({{"url", link}, {"outDir", out("video").string()}, {"mode", "video"}, {"end", 1}});

  // The name shows whole seconds with the fraction dropped: 0.5 gives 0m00s and 1.5 gives 0m01s.
  const json cut = finished(ranged);
  EXPECT_EQ(cut["status"], "done") << cut.dump();
  const fs::path cutFile = out("av") / "clip [0m00s-0m01s].mp4";
  EXPECT_EQ(filesOf(cut), std::vector<std::string>{cutFile.string()});
  // This job was posted without dropWhole, so the whole download stays beside the cut and a note
  // is set. The audio job below drops it and has no note.
  EXPECT_EQ(cut["note"], "The whole file is also.");
  EXPECT_TRUE(fs::exists(out("av") / "clip.mp4"));
  EXPECT_EQ(probeCodec(cutFile, "video"), "h264");
  EXPECT_EQ(probeCodec(cutFile, "audio"), "aac");
  // Only shorter than the whole clip is asked for, not exactly one second.
  EXPECT_LT(probeDuration(cutFile), probeDuration(out("av") / "clip.mp4"));
  EXPECT_TRUE(logged("done " + ranged + ": [" + quoted(cutFile) + "]"));

  const json wav = finished(sound);
  EXPECT_EQ(wav["status"], "done") << wav.dump();
  const fs::path wavFile = out("audio") / "clip (audio only).wav";
  EXPECT_EQ(filesOf(wav), std::vector<std::string>{wavFile.string()});
  EXPECT_FALSE(wav.contains("note"));
  EXPECT_FALSE(fs::exists(out("audio") / "clip.mp4")) << "dropWhole keeps the whole download";
  EXPECT_EQ(probeCodec(wavFile, "audio"), "pcm_s24le");
  // probeCodec gives an empty string when the file has no stream of that kind.
  EXPECT_EQ(probeCodec(wavFile, "video"), "");

  const json silent = finished(picture);
  EXPECT_EQ(silent["status"], "done") << silent.dump();
  // With only an out point the range in the name begins at 0m00s.
  const fs::path videoFile = out("video") / "clip [0m00s-0m01s] (video only).mp4";
  EXPECT_EQ(filesOf(silent), std::vector<std::string>{videoFile.string()});
  EXPECT_EQ(probeCodec(videoFile, "video"), "h264");
  EXPECT_EQ(probeCodec(videoFile, "audio"), "");
}

TEST_F(HelperRun, PastedLinksAreTrimmedAndFailedCutsKeepTheDownload) {
  makeSoundOnly(webFile("tone.m4a"));
  startHelper();
  // Spaces, a line break and a scheme in capitals, as links get pasted.
  const std::string pasted = "  " + web.url("/files/clip.mp4") + "\n";
  // Cutting from "://" drops the leading spaces and the lower-case scheme but keeps the line break
  // at the end, so this link tests capitals and trimming together.
  const std::string loud = "HTTP" + pasted.substr(pasted.find("://"));
  // Separate folders let each job end with the plain name clip.mp4, or fail without touching the
  // others.
  const std::string a = startJob({{"url", pasted}, {"outDir", out("a").string()}});
  const std::string b = startJob({{"url", loud}, {"outDir", out("b").string()}});
  const std::string ftp = startJob({{"url", "ftp://127.0.0.1/clip.mp4"}, {"outDir", out("c").string()}});
  // Picture only, from a file that has no picture: ffmpeg refuses.
  const std::string cut = startJob({{"url", web.url("/files/tone.m4a")}, {"outDir", out("d").string()}, {"mode", "video"}});
  // An in point past the end of the 2 s clip.
  const std::string late = startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out("e").string()}, {"start", 30}});

  EXPECT_EQ(finished(a)["files"], json::array({(out("a") / "clip.mp4").string()}));
  EXPECT_EQ(finished(b)["files"], json::array({(out("b") / "clip.mp4").string()}));
  const json refused = finished(ftp);
  EXPECT_EQ(refused["status"], "error");
  EXPECT_EQ(refused["error"], "That doesn't look like a link. Copy the whole address, starting with https://");
  // The refused link is still shown on the job as it was posted.
  EXPECT_EQ(refused["url"], "ftp://127.0.0.1/clip.mp4");

  const json failed = finished(cut);
  EXPECT_EQ(failed["status"], "error");
  const std::string message = failed.value("error", "");
  // Only the two ends of the message are fixed; between them stands the reason, whose wording
  // isn't checked.
  EXPECT_THAT(message, ::testing::StartsWith("Cutting the file failed: "));
  EXPECT_THAT(message, ::testing::EndsWith(". The whole file is in " + out("d").string() + "."));
  // A failed cut still lists the whole download, so the job's files aren't empty although its
  // status is "error".
  EXPECT_EQ(filesOf(failed), std::vector<std::string>{(out("d") / "tone.m4a").string()});
  EXPECT_TRUE(fs::exists(out("d") / "tone.m4a"));
  EXPECT_TRUE(logged("error " + cut + ": " + message));

  const json tooLate = finished(late);
  EXPECT_EQ(tooLate["status"], "error");
  // The measured length is matched only as far as "2.", because the encoded clip needn't last
  // exactly 2 seconds.
  EXPECT_THAT(tooLate.value("error", ""), ::testing::StartsWith("The in point (30.0 s) is after the end of the file (2."));
  EXPECT_THAT(tooLate.value("error", ""), ::testing::EndsWith(" s). The whole file is in " + out("e").string() + "."));
  EXPECT_EQ(filesOf(tooLate), std::vector<std::string>{(out("e") / "clip.mp4").string()});
  EXPECT_EQ(readFile(out("e") / "clip.mp4"), readFile(webFile("clip.mp4")));
}

TEST_F(HelperRun, TwoDownloadsWorkWhileOthersWaitAndACancelledQueuedJobNeverStarts) {
  // Four names for the same clip, because a gate is opened by file name and each download has to
  // be released on its own.
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) fs::copy_file(webFile("clip.mp4"), webFile(name));
  startHelper();
  std::map<std::string, std::string> nameOf;  // job id -> the held file it downloads
  std::vector<std::string> ids;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    // A link under /held/ sends part of the file and then waits for its gate, which keeps the job
    // working for as long as the test needs.
    const std::string id = startJob({{"url", web.url(std::string("/held/") + name)}, {"outDir", out(name).string()}});
    nameOf[id] = name;
    ids.push_back(id);
  }
  // Asks the helper afresh on each call, so the result is the state now and not the one at
  // posting.
  const auto working = [&] {
    std::vector<std::string> now;
    for (const auto& id : ids)
      if (job(id)["status"] == "working") now.push_back(id);
    return now;
  };
  // Which two of the three start first isn't fixed, so only their number is awaited and the
  // waiting one is looked up afterwards.
  ASSERT_TRUE(waitFor([&] { return working().size() == 2; })) << call("GET", "/jobs").payload;
  std::string waiting;
  for (const auto& id : ids) {
    const json state = job(id);
    if (state["status"] == "queued") {
      waiting = id;
      EXPECT_EQ(state["stage"], "Waiting");
    }
  }
  // Without this stop the checks below would ask for a job with an empty id.
  ASSERT_FALSE(waiting.empty());

  // A fourth job waits too; cancelled there, it is shown cancelled at once.
  const fs::path neverMade = out("never") / "made";
  // The folder is two levels deep and neither level exists, so a missing "never" at the end proves
  // that the job made nothing.
  const std::string fourth = startJob({{"url", web.url("/held/d.mp4")}, {"outDir", neverMade.string()}});
  EXPECT_EQ(job(fourth)["status"], "queued");
  const Answer cancel = call("POST", "/cancel?id=" + fourth);
  EXPECT_EQ(cancel.status, 200);
  EXPECT_EQ(cancel.body, json({{"ok", true}}));
  // Read once without polling: a queued job has to show as cancelled as soon as the cancel is
  // answered.
  const json cancelled = job(fourth);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["stage"], "Cancelled");

  // The queued job stays queued until one of the two working ones ends.
  EXPECT_EQ(job(waiting)["status"], "queued");
  // Only this job's gate is opened. The other working job stays held, so the one place that comes
  // free must go to the waiting job.
  const std::string first = working().front();
  web.gates().open(nameOf[first]);
  EXPECT_EQ(finished(first)["status"], "done");
  // Waits for the status to leave "queued", then demands "working". The job's own gate is still
  // shut, so it can't have run through to "done" in between.
  EXPECT_EQ(waitForJob(waiting, [](const json& j) { return j["status"] != "queued"; })["status"], "working");

  // Opened only now, once the order of starting has been checked.
  web.gates().openAll();
  for (const auto& id : ids) {
    const json done = finished(id);
    EXPECT_EQ(done["status"], "done") << done.dump();
    // Each job has to end with its own file in its own folder.
    EXPECT_EQ(filesOf(done), std::vector<std::string>{(out(nameOf[id]) / nameOf[id]).string()});
  }
  // The permit freed last went to nobody: the cancelled job never made its folder.
  EXPECT_EQ(job(fourth)["status"], "cancelled");
  EXPECT_FALSE(fs::exists(out("never")));

  const json list = call("GET", "/jobs").body;
  ASSERT_EQ(list.size(), 4u);
  // The list follows the order of posting, although the jobs may have finished in another order.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i]["id"], ids[i]);
  EXPECT_EQ(list[3]["id"], fourth);
}

TEST_F(HelperRun, TwoJobsFinishingTheSameFileIntoOneFolderKeepBoth) {
  makeClip(webFile("twin.mp4"), 1);
  startHelper();
  // Both take their final name while neither file exists yet, then finish together.
  const std::string one = startJob({{"url", web.url("/held/twin.mp4")}, {"outDir", out().string()}});
  const std::string two = startJob({{"url", web.url("/held/twin.mp4")}, {"outDir", out().string()}});
  // Both jobs must have reached this stage before the gate opens; otherwise one could finish first
  // and the other would simply see its file.
  ASSERT_TRUE(waitFor([&] { return job(one)["stage"] == "Downloading" && job(two)["stage"] == "Downloading"; }));
  // Both transfers wait at the same gate, so one call releases them together.
  web.gates().open("twin.mp4");
  std::vector<std::string> files;
  for (const auto& id : {one, two}) {
    const json done = finished(id);
    EXPECT_EQ(done["status"], "done") << done.dump();
    for (const auto& file : filesOf(done)) files.push_back(file);
  }
  // Either job may get the plain name, so the paths are sorted. A space comes before a dot, which
  // puts "twin 2.mp4" ahead of "twin.mp4".
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{(out() / "twin 2.mp4").string(), (out() / "twin.mp4").string()}));
  // Equal bytes in both files show that neither transfer wrote into the other's.
  for (const auto& file : files) EXPECT_EQ(readFile(file), readFile(webFile("twin.mp4"))) << file;
}

TEST_F(HelperRun, CancelDuringTheDownloadKeepsThePartFile) {
  // Answers only when the gate opens: a transfer still waiting for its response.
  web.server().Get("/stalled/(.+)", [this](const httplib::Request&, httplib::Response& response) {
    // Blocks before any content is set, so the client gets no response while the gate is shut.
    web.gates().pass("stalled");
    response.set_content("late bytes", "video/mp4");
  });
  startHelper();
  const std::string id = startJob({{"url", web.url("/held/clip.mp4")}, {"outDir", out().string()}});
  // Some percent above 0 means that bytes have arrived, so the cancel falls in the middle of the
  // transfer.
  const json midway = waitForJob(id, [](const json& j) { return j["percent"].get<double>() > 0; });
  ASSERT_EQ(midway["stage"], "Downloading") << midway.dump();
  EXPECT_EQ(call("POST", "/cancel?id=" + id).body, json({{"ok", true}}));

  const json ended = finished(id);
  EXPECT_EQ(ended["status"], "cancelled");
  EXPECT_EQ(ended["stage"], "Cancelled");
  EXPECT_FALSE(ended.contains("error"));
  EXPECT_GT(ended["percent"].get<double>(), 0) << "a cancelled job keeps its last percent";
  EXPECT_LT(ended["percent"].get<double>(), 100);
  const fs::path part = out() / ".tavro-parts" / ("clip.mp4." + id + ".part");
  ASSERT_TRUE(fs::exists(part));
  // The held link sends half the clip before it waits. The part file must hold exactly that half,
  // so nothing received is lost on a cancel.
  EXPECT_EQ(fs::file_size(part), fs::file_size(webFile("clip.mp4")) / 2);
  EXPECT_FALSE(fs::exists(out() / "clip.mp4"));
  // This looks only at lines already logged and doesn't wait, so it comes after the job has ended.
  EXPECT_FALSE(anyLogContains("error " + id));

  // Cancelled before any response came: the transfer stops at once, with no part file.
  const std::string waiting =
      startJob({{"url", web.url("/stalled/late%20one.mp4")}, {"outDir", out("late").string()}});
  // Waits until the request has reached the server, so that the cancel meets a transfer which is
  // connected but has no answer yet.
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("stalled") == 1; }));
  const json connecting = job(waiting);
  EXPECT_EQ(connecting["stage"], "Connecting");
  EXPECT_EQ(connecting["title"], "late one.mp4") << "the link's own name, decoded, until a response names the file";
  // The "stalled" gate is still shut here, so the job can't end by receiving its response.
  EXPECT_EQ(call("POST", "/cancel?id=" + waiting).body, json({{"ok", true}}));
  const json stopped = finished(waiting);
  EXPECT_EQ(stopped["status"], "cancelled");
  EXPECT_FALSE(fs::exists(out("late") / ".tavro-parts"));
  // The output folder itself was made before connecting and remains, but empty.
  EXPECT_TRUE(fs::is_empty(out("late")));
}

TEST_F(HelperRun, CancelDuringTheCutStopsFfmpegAndKeepsTheDownload) {
  // The old entry has to go first, because create_symlink fails when the name exists. The swap is
  // made before the helper starts.
  fs::remove(tools() / "ffmpeg");
  fs::create_symlink(fs::path(TAVRO_CONFIGURED_TOOLS_DIR) / "realtime-ffmpeg", tools() / "ffmpeg");
  makeClip(webFile("long.mp4"), 4);
  startHelper();
  const std::string id =
      startJob({{"url", web.url("/files/long.mp4")}, {"outDir", out().string()}, {"mode", "audio"}});
  // Also stops at a final status: a job that ended early then fails the next check at once, with
  // its state printed, instead of using up the whole deadline.
  const json cutting = waitForJob(id, [](const json& j) { return j["stage"] == "Taking out the sound" || isFinal(j); });
  ASSERT_EQ(cutting["stage"], "Taking out the sound") << cutting.dump();
  EXPECT_EQ(call("POST", "/cancel?id=" + id).body, json({{"ok", true}}));

  const json ended = finished(id);
  EXPECT_EQ(ended["status"], "cancelled") << ended.dump();
  EXPECT_EQ(ended["stage"], "Cancelled");
  // The download was complete before the cut began, so the cancelled job still lists it.
  EXPECT_EQ(filesOf(ended), std::vector<std::string>{(out() / "long.mp4").string()});
  EXPECT_EQ(readFile(out() / "long.mp4"), readFile(webFile("long.mp4")));
}

TEST_F(HelperRun, RevealAnswersOnlyForAFirstFileThatExists) {
  startHelper();
  const std::string gone = "That file isn't there any more.";
  const auto reveal = [&](const std::string& id) { return call("POST", "/reveal?id=" + id); };

  // No job has been posted yet, so this well-formed id is unknown to the helper.
  Answer answer = reveal("00000000");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, json({{"error", gone}}));

  const std::string failed = startJob({{"url", web.url("/files/missing.mp4")}, {"outDir", out().string()}});
  const json failure = finished(failed);
  EXPECT_EQ(failure["error"], "That file isn't there any more (404).");
  // A 404 must not leave an empty or misleading part file behind.
  EXPECT_FALSE(fs::exists(out() / ".tavro-parts" / ("missing.mp4." + failed + ".part")));
  // This job is known but has no file, and gets the same answer as an unknown id.
  answer = reveal(failed);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, json({{"error", gone}}));

  const std::string done = startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()}});
  const json doneJob = finished(done);
  ASSERT_EQ(doneJob["status"], "done");
  ASSERT_FALSE(filesOf(doneJob).empty());
  // The first way of showing a file, replaced by a recorder in the tools folder,
  // is asked to show the downloaded file.
  const auto commands = revealCommands(filesOf(doneJob).front());
  ASSERT_FALSE(commands.empty());
  const std::string browser = commands.front().program.filename().string();
  linkStandIn(tools(), browser);
  answer = reveal(done);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, json({{"ok", true}}));
  // The recorded arguments are compared with those revealCommands gives for the same path.
  EXPECT_EQ(standInArgs(tools(), browser), commands.front().args);

  // The job still lists the path, so a 404 now shows that the file is looked for at each call.
  fs::remove(out() / "clip.mp4");
  answer = reveal(done);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, json({{"error", gone}}));
}

TEST_F(HelperRun, OutputFolderThatCannotBeMadeFailsWithTheSystemsWords) {
  // A plain file in the place of a parent folder makes creating "footage" fail with ENOTDIR, whose
  // system text is expected below.
  writeFile(box / "blocker", "a file where a folder should be");
  startHelper();
  const std::string id =
      startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", (box / "blocker" / "footage").string()}});
  const json failed = finished(id);
  EXPECT_EQ(failed["status"], "error");
  EXPECT_EQ(failed["stage"], "Failed");
  EXPECT_THAT(failed.value("error", ""), HasSubstr(std::strerror(ENOTDIR)));
  EXPECT_FALSE(failed.contains("title")) << "nothing was fetched";
}

TEST_F(HelperRun, SiteLinkWithoutYtDlpFailsWithTheInstallAdvice) {
  startHelper();
  // This link names no media file, so it goes to yt-dlp. The constructor links only ffmpeg and
  // ffprobe, which leaves that tool missing.
  const std::string id = startJob({{"url", web.url("/pages/watch?v=1")}, {"outDir", out().string()}});
  const json failed = finished(id);
  const std::string message = "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.";
  EXPECT_EQ(failed["status"], "error");
  EXPECT_EQ(failed["error"], message);
  EXPECT_TRUE(logged("error " + id + ": " + message));
}

TEST_F(HelperRun, ProbeRefusesBadRequestsAndPreviewsAFileLink) {
  startHelper();
  // An empty link, a missing key, text that isn't JSON and an array instead of an object must all
  // end in the same sentence.
  for (const std::string body : {R"({"url": ""})", R"({"link": "https://x"})", "not json", R"(["https://x"])"}) {
    const Answer refused = call("POST", "/probe", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.body, json({{"error", "Paste a link first."}})) << body;
  }
  // Here a link is given but its scheme is wrong, so the answer differs from the one for no link.
  const Answer notLink = call("POST", "/probe", R"({"url": "ftp://x"})");
  EXPECT_EQ(notLink.status, 400);
  EXPECT_EQ(notLink.body,
            json({{"error", "That doesn't look like a link. Copy the whole address, starting with https://"}}));

  const std::string link = web.url("/files/clip.mp4");
  const Answer preview = call("POST", "/probe", json{{"url", link}}.dump());
  ASSERT_EQ(preview.status, 200) << preview.payload;
  EXPECT_EQ(preview.body["kind"], "file");
  EXPECT_EQ(preview.body["title"], "clip.mp4");
  EXPECT_EQ(preview.body["video"], link);
  // Encoding can make the clip slightly longer or shorter than 2 seconds, hence the margin of 0.2.
  EXPECT_NEAR(preview.body.value("duration", 0.0), 2.0, 0.2);
  EXPECT_THAT(preview.body.value("thumbnail", ""), ::testing::StartsWith("data:image/jpeg;base64,"));
}

TEST_F(HelperRun, PingReportsToolsAndUpdateRunsOnlyWithoutWorkingJobs) {
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  writeFile(tools() / "version", "2024.01.01\n");
  writeFile(tools() / "behaviour", R"(case "$1" in
  --version) cat "$here/version" ;;
  -U) echo "Current version: 2024.01.01"
      echo "2025.02.02" > "$here/version"
      echo "Updated yt-dlp to stable@2025.02.02" ;;
esac
)");
  startHelper();
  // Waits for the helper to log the version it found, so that the ping below can report it.
  ASSERT_TRUE(helper->waitForLine([](const std::string& line) { return line.find(", yt-dlp 2024.01.01,") != std::string::npos; }));
  const Answer ping = call("GET", "/ping");
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.body["ytdlp"], "2024.01.01");
  // Nothing links deno into the tools folder, so it is the one reported missing.
  EXPECT_EQ(ping.body["tools"], json({{"yt-dlp", true}, {"ffmpeg", true}, {"ffprobe", true}, {"deno", false}}));

  // The shut gate keeps this job working while the update is tried.
  const std::string id = startJob({{"url", web.url("/held/clip.mp4")}, {"outDir", out().string()}});
  ASSERT_EQ(waitForJob(id, [](const json& j) { return j["status"] == "working"; })["status"], "working");
  const Answer refused = call("POST", "/update");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, json({{"error", "Wait for the downloads to finish, then update."}}));
  EXPECT_EQ(readFile(tools() / "version"), "2024.01.01\n") << "the update ran anyway";

  web.gates().open("clip.mp4");
  ASSERT_EQ(finished(id)["status"], "done");
  const Answer updated = call("POST", "/update");
  EXPECT_EQ(updated.status, 200) << updated.payload;
  EXPECT_EQ(updated.body,
            json({{"ok", true}, {"ytdlp", "2025.02.02"}, {"said", "Updated yt-dlp to stable@2025.02.02"}}));
  // The ping must show the new version without a restart of the helper.
  EXPECT_EQ(call("GET", "/ping").body["ytdlp"], "2025.02.02");
}

TEST_F(HelperRun, PingAndJobsAnswerWhileFiftyPreviewsWait) {
  // Holds each preview's request at one shared gate, then answers 404 once it opens.
  web.server().Get("/slow/(.+)", [this](const httplib::Request&, httplib::Response& response) {
    web.gates().pass("previews");
    response.status = 404;
  });
  startHelper();
  constexpr int kPreviews = 50;
  // Sized before the threads start, so each writes only to its own element; no lock is needed and
  // nothing moves.
  std::vector<Answer> answers(kPreviews);
  std::vector<std::thread> previews;
  for (int i = 0; i < kPreviews; ++i) {
    // i is captured by value because the loop goes on changing it; the other names outlive the
    // threads, which are joined below.
    previews.emplace_back([&, i] {
      try {
        // Each preview has its own socket and may wait 30 seconds for the answer. An exception
        // that left the thread would end the whole test program, so it is caught below.
        LoopbackSocket socket(port);
        socket.write(requestText(Call{"POST",
                                      "/probe",
                                      {{"Host", hostFor(port)}, {"x-tavro-token", token}},
                                      json{{"url", web.url("/slow/" + std::to_string(i) + ".mp4")}}.dump()}));
        answers[i] = parseAnswer(socket.readToClose(std::chrono::seconds(30)));
      } catch (const std::exception&) {
        // Left as status 0; checked below.
      }
    });
  }
  // EXPECT and not ASSERT: returning here would destroy threads that haven't been joined, and that
  // ends the program.
  EXPECT_TRUE(waitFor([&] { return web.gates().waiting("previews") == kPreviews; }))
      << web.gates().waiting("previews") << " previews reached the server";

  for (const char* target : {"/ping", "/jobs"}) {
    const auto before = std::chrono::steady_clock::now();
    const Answer answer = call("GET", target);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(answer.status, 200) << target;
    // The previews are still held at this point, so a helper that served requests in turn would go
    // past the 2 seconds.
    EXPECT_LT(took, std::chrono::seconds(2)) << target << " waited behind the previews";
  }

  // Has to come before the joins, since each thread is waiting for an answer that the gate holds
  // back.
  web.gates().open("previews");
  for (auto& thread : previews) thread.join();
  for (const auto& answer : answers) {
    // The file server's 404 reaches the caller as a 400 with a sentence. A preview whose socket
    // failed still has status 0 and is caught here too.
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, json({{"error", "That file isn't there any more (404)."}}));
  }
}

}  // namespace
}  // namespace tavro::test
