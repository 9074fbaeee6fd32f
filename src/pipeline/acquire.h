// The whole work of one job: classify the link, download, finish, cut.
#pragma once

#include "base/output_folder.h"
#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// Everything the job creates in its output folder goes through `folder`, opened
// once for the job. `hosts`: what the process knows of servers' connections,
// when it keeps that.
void acquire(const JobPtr& job, OutputFolder& folder, HostConnections* hosts = nullptr);

}  // namespace tavro
