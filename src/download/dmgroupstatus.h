/*
 * Holds one group's display name and the four figures DMGroupDownload::progress gives.
 */
#ifndef DMGROUPSTATUS_H
#define DMGROUPSTATUS_H

#include <QString>

// One line of QVKDownload::groupStatusList.
struct DMGroupStatus {
    QString displayName;
    float fraction = 0;
    int etaSeconds = 0;
    int totalBytes = 0;
    int groupIndex = 0;
};

#endif // DMGROUPSTATUS_H
