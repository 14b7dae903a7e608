#ifndef COMPONENTINDEX_H
#define COMPONENTINDEX_H

#include <QHash>
#include <QList>
#include <QString>

#include "versioncomponent.h"

// Finds the first entry of a GUID in a list of components, as a walk from the front
// finds it, without walking the list. The index holds no reference to the list: it
// describes the list as it was when the index was made.
class ComponentIndex
{
public:
    ComponentIndex() = default;
    explicit ComponentIndex(const QList<VersionComponent> &list);

    // The position of the first entry whose GUID equals guid exactly; -1 when none.
    int firstOf(const QString &guid) const;

private:
    QHash<QString, int> first;
};

#endif // COMPONENTINDEX_H
