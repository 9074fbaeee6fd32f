// The whole work of one job: classify the link, download, finish, cut.
#pragma once

#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// `hosts`: what the process knows of servers' connections, when it keeps that.
void acquire(const JobPtr& job, HostConnections* hosts = nullptr);

}  // namespace tavro
