#ifndef DOWNLOADTYPES_H
#define DOWNLOADTYPES_H

#include <QtGlobal>

// The notifications a requester asks for with a download request: a plain 32-bit set
// of the bits below, registered with Qt's meta-type system as "DMNotificationFlags"
// so that it crosses threads as a queued signal argument.
typedef quint32 DMNotificationFlags;

enum DMNotificationFlag : DMNotificationFlags {
    NotifyComplete = 1,         // DMComplete
    NotifyError = 2,            // DMError
    NotifyHalt = 4,             // DMHaltNotification
    NotifyProgress = 8,         // DMProgress
    NotifyAddedToQueue = 16,    // DMAddedToQueue
    NotifyGroupComplete = 32,   // group downloads only
    NotifyGroupError = 64,      // group downloads only
    NotifyGroupProgress = 128   // group downloads only
};

// Download priority; a lower number is more urgent.
enum DMPriority {
    Critical = 0,   // while one is queued, only Critical downloads run
    Important = 1,  // takes the slot of a running Normal or Backgound transfer
    Normal = 2,     // takes the slot of a running Backgound transfer
    Backgound = 3   // runs only in a free slot
};

// The errnum of DMError.
enum DMErrorCode {
    DMErrorHeadFailed = 1,       // the HEAD request that probes the file failed
    DMErrorCancelled = 2,        // the download was removed
    DMErrorChecksumMismatch = 3  // the finished file did not match the requested SHA-1
};

#endif // DOWNLOADTYPES_H
