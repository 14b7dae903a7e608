#ifndef BITMAPBUTTON_H
#define BITMAPBUTTON_H

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

// A push button drawn entirely from one of five state images, with its text centred
// in white on top. Without an image for the current state it draws a rounded outline.
// It never takes keyboard focus.
class BitmapButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QPixmap NormalImage READ normalImage WRITE setNormalImage)
    Q_PROPERTY(QPixmap PressedImage READ pressedImage WRITE setPressedImage)
    Q_PROPERTY(QPixmap HoverImage READ hoverImage WRITE setHoverImage)
    Q_PROPERTY(QPixmap CheckedImage READ checkedImage WRITE setCheckedImage)
    Q_PROPERTY(QPixmap DisabledImage READ disabledImage WRITE setDisabledImage)
    Q_PROPERTY(bool default READ isDefault WRITE setDefault)
    Q_PROPERTY(QString ResourceAlias READ resourceAlias WRITE setResourceAlias)

public:
    explicit BitmapButton(QWidget *parent = nullptr);

    QPixmap normalImage() const;
    void setNormalImage(const QPixmap &image);
    QPixmap pressedImage() const;
    void setPressedImage(const QPixmap &image);
    QPixmap hoverImage() const;
    void setHoverImage(const QPixmap &image);
    QPixmap checkedImage() const;
    void setCheckedImage(const QPixmap &image);
    QPixmap disabledImage() const;
    void setDisabledImage(const QPixmap &image);

    QString resourceAlias() const;
    // A non-empty alias loads all five images from ":" + alias + "_normal" and so on.
    void setResourceAlias(const QString &alias);
    void loadResourceImages(const QString &alias);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    // Repaint hook for an animated image; nothing attaches an animation yet.
    void animationUpdated(const QRect &rect);

private:
    QSize computeSizeHint() const;

    QPixmap normalImage_;
    QPixmap hoverImage_;
    QPixmap pressedImage_;
    QPixmap checkedImage_;
    QPixmap disabledImage_;
    bool hovered = false;
    QString resourceAlias_ = QStringLiteral("");
    const QColor textColor = QColor(255, 255, 255, 255);
};

#endif // BITMAPBUTTON_H
