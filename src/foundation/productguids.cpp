/*
 * Maps each component to its text in PRODUCT_GUID_TABLE for the edition fixed when the single
 * object was made. Each accessor passes the component's position in each of the three twelve-row
 * sets to entry, which picks the set from the edition.
 */
#include "productguids.h"

#include "productconstants.h"

namespace {
const int SetSize = 12;
const int PercentEdition = 37; // '%'
const int OEdition = 111;      // 'o'

ProductGuids *theInstance = nullptr;
}

ProductGuids *ProductGuids::instance(int edition)
{
    // Created on the GUI thread before any other thread exists; no lock needed.
    if (!theInstance && edition > 0)
        theInstance = new ProductGuids(edition);
    return theInstance;
}

ProductGuids::ProductGuids(int edition)
    : edition(edition)
{
}

QString ProductGuids::entry(int defaultPos, int percentPos, int oPos) const
{
    // Positions count from 1 within a set.
    if (edition == PercentEdition)
        return PRODUCT_GUID_TABLE.at(SetSize + percentPos - 1);
    if (edition == OEdition)
        return PRODUCT_GUID_TABLE.at(2 * SetSize + oPos - 1);
    return PRODUCT_GUID_TABLE.at(defaultPos - 1);
}

// The '%' and 'o' sets order the components alike, while the default set orders them differently.
QString ProductGuids::shellGuid() const { return entry(1, 1, 1); }
QString ProductGuids::quillGuid() const { return entry(2, 2, 2); }
QString ProductGuids::zephy2Guid() const { return entry(3, 8, 8); }
QString ProductGuids::brioGuid() const { return entry(4, 9, 9); }
QString ProductGuids::drilloGuid() const { return entry(5, 10, 10); }
QString ProductGuids::quillJrGuid() const { return entry(6, 3, 3); }
QString ProductGuids::buddoGuid() const { return entry(7, 4, 4); }
QString ProductGuids::zephyVoyagerGuid() const { return entry(8, 11, 11); }
QString ProductGuids::lapkinGuid() const { return entry(9, 5, 5); }
QString ProductGuids::talebookGuid() const { return entry(10, 6, 6); }
QString ProductGuids::tabbitSlateGuid() const { return entry(11, 7, 7); }
