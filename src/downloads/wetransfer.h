// Downloading the files of a WeTransfer transfer.
#pragma once

#include <string>

#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// `hosts`: what the process knows of servers' connections, when it keeps that.
void viaWeTransfer(const JobPtr& job, const std::string& url, HostConnections* hosts = nullptr);

}  // namespace tavro
