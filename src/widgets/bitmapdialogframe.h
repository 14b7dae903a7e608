#ifndef BITMAPDIALOGFRAME_H
#define BITMAPDIALOGFRAME_H

#include <QFrame>
#include <QPixmap>

// A dialog background painted from a top image, a middle image repeated downwards and
// a bottom image (":/MessageBoxTopImg", ":/MessageBoxMidImg", ":/MessageBoxBotImg").
class BitmapDialogFrame : public QFrame
{
    Q_OBJECT

public:
    explicit BitmapDialogFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadImages();

    QPixmap topImage;
    QPixmap middleImage;
    QPixmap bottomImage;
};

#endif // BITMAPDIALOGFRAME_H
