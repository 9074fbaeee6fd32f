// Downloading the files of a WeTransfer transfer.
#pragma once

#include <string>

#include "base/output_folder.h"
#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// `hosts`: what the process knows of servers' connections, when it keeps that.
void viaWeTransfer(const JobPtr& job, const std::string& url, HostConnections* hosts = nullptr);

// The same into `folder`, held open for the rest of the job: returns the job's
// file as finishFiles() does.
PlacedFile viaWeTransfer(OutputFolder& folder, const JobPtr& job, const std::string& url,
                         HostConnections* hosts = nullptr);

}  // namespace tavro
