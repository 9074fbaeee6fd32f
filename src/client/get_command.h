// `tavro get`: one job per link, followed until each has ended.
#pragma once

#include "client/get_request.h"
#include "client/helper_api.h"

namespace tavro {

// Starts the jobs, shows them while they run and prints how each ended (or, with
// `asJson`, the jobs' final JSON forms as one array). Ctrl-C or SIGTERM cancels
// the jobs. Returns the exit status: EXIT_DONE when every job is done,
// EXIT_FAILED when any is not, 128 + the signal's number after a signal.
int runGet(HelperApi& api, const GetArguments& arguments, bool asJson);

}  // namespace tavro
