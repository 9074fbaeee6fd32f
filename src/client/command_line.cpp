/*
 * Declares the whole command line with CLI11, parses it and hands the values to the run function
 * of the subcommand that was named. The options are bound to local variables of runClient, which
 * the parse fills and the dispatch reads afterwards. The helper's port and token path are worked
 * out only after a successful parse, so help and usage errors end without them. Parse errors and
 * exceptions from the subcommands both end here as text on standard error and an exit status.
 */
#include "client/command_line.h"

#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "base/port.h"
#include "base/support_folder.h"
#include "client/client_error.h"
#include "client/get_command.h"
#include "client/preview_command.h"
#include "client/small_commands.h"

namespace tavro {
namespace {

constexpr const char* ABOUT =
    "tavro: the Quorvel helper from a terminal. It downloads links into a folder through the helper\n"
    "running on this computer, and lists and steers the helper's jobs.\n";

constexpr const char* WHERE =
    "\nThe helper must be running (scripts/run). tavro finds it on 127.0.0.1 at TAVRO_PORT (8767 when\n"
    "unset) and reads its token from ~/Library/Application Support/Orvane/TAVRO/token.\n"
    "Exit status: 0 success; 1 a job, preview, cancel or update failed; 2 the helper, its token, a\n"
    "link or a value cannot be used; 130 interrupted (Ctrl-C).";

constexpr const char* GET_ABOUT = "Download links into a folder, following each job until it ends";

constexpr const char* GET_FOOTER =
    "\nOne job per link. On a terminal a live line per job (title, stage, progress bar), otherwise one\n"
    "line per change of stage; then each job's files, or its error and note. Ctrl-C cancels the\n"
    "jobs it started.\n"
    "Exit status: 0 when every job is done, 1 when any failed or was cancelled, 2 when the helper,\n"
    "its token, a link or a value cannot be used, 130 after Ctrl-C (its jobs cancelled).\n"
    "With --json: no progress, and the jobs' JSON as the helper shows them at the end.";

}  // namespace

int runClient(int argc, char** argv) {
  CLI::App app(ABOUT, "tavro");
  app.footer(WHERE);
  // A command line without a subcommand is a parse error, so one of the dispatch tests below
  // matches after a successful parse.
  app.require_subcommand(1);
  // Options of tavro itself (--json) may also follow the subcommand.
  app.fallthrough();
  bool asJson = false;
  app.add_flag("--json", asJson, "Print the helper's JSON answers instead of text, for scripts");

  // CLI11 keeps references to these fields and writes them during parse(), so the object must stay
  // in scope until then.
  GetArguments get;
  CLI::App* getCommand = app.add_subcommand("get", GET_ABOUT);
  getCommand->footer(GET_FOOTER);
  getCommand
      ->add_option("URL", get.links, "Links: a video site, a Google Drive, Dropbox or WeTransfer file, a file address")
      ->required();
  getCommand->add_option("--to", get.to, "Folder for the files (the current folder when not given)")
      ->type_name("DIR");
  // The times and the height are bound as text, so CLI11 checks only that a value is there.
  // jobBodies reads them later and words the refusal itself.
  getCommand->add_option("--in", get.in, "Keep from this point on: seconds, or a clock such as 1:30")
      ->type_name("SECONDS");
  getCommand->add_option("--out", get.out, "Keep up to this point")->type_name("SECONDS");
  CLI::Option* picture = getCommand->add_flag("--picture-only", get.pictureOnly, "The picture without the sound");
  CLI::Option* sound = getCommand->add_flag("--sound-only", get.soundOnly, "The sound without the picture");
  // Giving both flags is a parse error, so at most one of them is set when jobBodies chooses the
  // mode.
  picture->excludes(sound);
  getCommand->add_option("--max-height", get.maxHeight, "Largest picture height from a video site (100 to 8640)")
      ->type_name("N");
  getCommand->add_flag("--drop-whole", get.dropWhole,
                       "With --in/--out, keep the cut only, not the whole download beside it");

  CLI::App* jobsCommand =
      app.add_subcommand("jobs", "List the helper's jobs, oldest first: id, status, stage, percent, title");

  std::string jobId;
  CLI::App* cancelCommand = app.add_subcommand("cancel", "Cancel a job (tavro jobs shows its id)");
  cancelCommand->add_option("ID", jobId, "The job's id")->required();

  std::string previewLink;
  std::string thumbnail;
  CLI::App* previewCommand = app.add_subcommand(
      "preview", "Show what a link holds: title, kind, duration, frame rate, heights, picture and sound");
  previewCommand->add_option("URL", previewLink, "The link")->required();
  previewCommand->add_option("--thumbnail", thumbnail, "Also write the preview's picture to FILE")->type_name("FILE");

  CLI::App* updateCommand = app.add_subcommand("update", "Update the helper's yt-dlp now");
  CLI::App* pingCommand = app.add_subcommand("ping", "Show whether the helper runs: its version, yt-dlp and tools");

  // Without arguments the parse would fail for want of a subcommand. The full help is printed
  // instead, but the status still tells a script that nothing was done.
  if (argc <= 1) {
    std::cout << app.help();
    return EXIT_UNUSABLE;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // CallForHelp derives from ParseError, so its handler has to come first or --help would be
    // reported as a mistake. app.exit prints the help and returns 0.
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << "tavro: " << error.what() << "\n(tavro --help, or tavro get --help, says what it takes.)" << std::endl;
    return EXIT_UNUSABLE;
  }

  HelperApi api(parsePort(std::getenv("TAVRO_PORT")), supportFolder() / "token");
  try {
    // A CLI::App converts to true when its subcommand was on the command line.
    if (*getCommand) return runGet(api, get, asJson);
    if (*jobsCommand) return runJobs(api, asJson);
    if (*cancelCommand) return runCancel(api, jobId, asJson);
    if (*previewCommand) return runPreview(api, previewLink, thumbnail, asJson);
    if (*updateCommand) return runUpdate(api, asJson);
    if (*pingCommand) return runPing(api, asJson);
  } catch (const ClientError& error) {
    // The sentence is printed as it stands, and the error carries its own status. This handler
    // must precede the one for std::exception, a base of ClientError, or that status would be
    // lost.
    std::cerr << error.what() << std::endl;
    return error.status;
  } catch (const std::exception& error) {
    std::cerr << "tavro: " << error.what() << std::endl;
    return EXIT_UNUSABLE;
  }
  return EXIT_UNUSABLE;
}

}  // namespace tavro
