#ifndef DMGROUPITEM_H
#define DMGROUPITEM_H

#include <QString>
#include <QUrl>

// One file of a group download.
struct DMGroupItem {
    QUrl url;           // compared with notifications as its unformatted text form
    QString localPath;
    QString tag;
    int priority = 2;
    int size = 0;       // from the file's DMAddedToQueue; 0 until then
    int received = 0;   // as last computed from a progress notification
    bool done = false;  // completed or failed
    bool queued = false;// handed to the facade
    QString sha1;
};

#endif // DMGROUPITEM_H
