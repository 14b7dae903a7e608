/*
 * Maps each GUID to its earliest position in the list; later duplicates are skipped, so firstOf
 * needs one lookup.
 */
#include "componentindex.h"

ComponentIndex::ComponentIndex(const QList<VersionComponent> &list)
{
    first.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        const QString guid = list.at(i).guid();
        if (!first.contains(guid))
            first.insert(guid, i);
    }
}

int ComponentIndex::firstOf(const QString &guid) const
{
    return first.value(guid, -1);
}
