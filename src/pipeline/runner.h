// Running a registered job to its end on a thread of its own.
#pragma once

#include <memory>

#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// Returns at once; the job waits for a WORKERS permit on its own thread.
// `hosts`, when given: what the process knows of servers' connections, shared
// by its downloads; the job keeps it as long as it runs.
void start(const JobPtr& job, std::shared_ptr<HostConnections> hosts = nullptr);

}  // namespace tavro
