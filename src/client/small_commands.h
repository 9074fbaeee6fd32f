// The commands that make one or two calls: jobs, cancel, update, ping. Each
// prints its answer (the API's JSON with `asJson`) and returns the exit status.
#pragma once

#include <string>

#include "client/helper_api.h"

namespace tavro {

// Every job of the helper as a table, oldest first.
int runJobs(HelperApi& api, bool asJson);

// Cancels job `id`, then says where it stands.
int runCancel(HelperApi& api, const std::string& id, bool asJson);

// Updates yt-dlp and prints its new version and what the update said.
int runUpdate(HelperApi& api, bool asJson);

// The helper's version, its yt-dlp's and which tools it has; needs no token.
int runPing(HelperApi& api, bool asJson);

}  // namespace tavro
