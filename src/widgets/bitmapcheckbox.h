#ifndef BITMAPCHECKBOX_H
#define BITMAPCHECKBOX_H

#include <QCheckBox>
#include <QPixmap>
#include <QString>

// A check box drawn only from four images found by a resource alias: ":" + alias +
// "_checked", "_unchecked", "checked_disable" and "unchecked_disable". Its text is
// never drawn; without an alias it draws nothing but still toggles on a click.
class BitmapCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit BitmapCheckBox(QWidget *parent = nullptr);

    void setResourceAlias(const QString &alias);
    void loadResourceImages(const QString &alias);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString resourceAlias;
    QPixmap checkedImage;
    QPixmap uncheckedImage;
    QPixmap checkedDisabledImage;
    QPixmap uncheckedDisabledImage;
};

#endif // BITMAPCHECKBOX_H
