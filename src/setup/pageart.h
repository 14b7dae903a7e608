#ifndef PAGEART_H
#define PAGEART_H

#include <QPixmap>
#include <QString>

// The advertising banner of a page's resource folder: banner index (PNG, else JPG),
// falling back to banner 0 when that index has no picture (the index is then reset).
QPixmap bannerPicture(const QString &folder, int *index);

// One step of the banner rotation: 0, 1, 0, 1, ...
inline int nextBannerIndex(int index)
{
    return index + 1 > 1 ? 0 : index + 1;
}

// Sets the Window role of every colour group to the pages' blue.
class QWidget;
void setPagePalette(QWidget *page);

#endif // PAGEART_H
