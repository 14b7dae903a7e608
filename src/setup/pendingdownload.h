#ifndef PENDINGDOWNLOAD_H
#define PENDINGDOWNLOAD_H

#include "versioncomponent.h"

// One package download the main window waits for; the decimal text of requestId is
// the request's tag.
struct PendingDownload
{
    int requestId = 0;
    VersionComponent component;
};

#endif // PENDINGDOWNLOAD_H
