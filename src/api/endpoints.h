// The handlers behind the route table. Each answers its request exactly once
// through respond(), either at once or from a background task.
#pragma once

#include "api/service_context.h"
#include "http/connection.h"
#include "http/request.h"

namespace tavro {

// "/ping": who is answering and which tools are in place.
void ping(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);

// "GET /jobs": every job, oldest first.
void listJobs(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);
// "GET /job?id=": one job.
void showJob(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);
// "POST /cancel?id=": stops a job's work.
void cancelJob(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);
// "POST /reveal?id=": shows a job's first file in the file browser.
void revealJob(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);

// "POST /tavro": registers and starts a download job.
void startDownload(const Request& request, const ConnectionPtr& connection,
                   const ServiceContext& context);

// "POST /probe": previews a link from a background task.
void previewLink(const Request& request, const ConnectionPtr& connection,
                 const ServiceContext& context);
// "POST /update": updates yt-dlp from a background task.
void updateTool(const Request& request, const ConnectionPtr& connection,
                const ServiceContext& context);

// "/send": the Chrome extension hands a link to the panel.
void sendFromChrome(const Request& request, const ConnectionPtr& connection,
                    const ServiceContext& context);
// "GET /inbox": the panel collects the handed-over link.
void collectInbox(const Request& request, const ConnectionPtr& connection,
                  const ServiceContext& context);

}  // namespace tavro
