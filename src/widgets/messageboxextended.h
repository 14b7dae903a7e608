#ifndef MESSAGEBOXEXTENDED_H
#define MESSAGEBOXEXTENDED_H

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QPixmap>
#include <QString>

namespace Ui {
class MessageBoxExtendedClass;
}

class QButtonGroup;
class QPushButton;
class QTimer;

// The product's own message box: a 550-pixel wide dialog on the three-image dialog
// background, with an optional standard icon, a rich or plain text, a row of styled
// standard buttons, an optional "Don't show this again." check box and an optional
// ten-second auto-close countdown. exec() returns the clicked button's standard-button
// value, 1 when the countdown ran out, 0x200000 (Close) for the title-bar close of a
// closable box and 0 for Escape.
class MessageBoxExtended : public QDialog
{
    Q_OBJECT

public:
    MessageBoxExtended(const int &messageId, QWidget *parent = nullptr);
    ~MessageBoxExtended() override;

    // A box that is not closable ignores the title-bar close (Escape still ends it).
    void setClosable(bool closable);

    QSize sizeHint() const override;

    // The key only decides whether the check box is shown; its state is not kept.
    virtual void setupMessage(const QString &text, QMessageBox::StandardButtons buttons,
                              QMessageBox::Icon icon, bool autoClose, QString dontShowAgainKey,
                              bool openExternalLinks);
    virtual void setupPlainMessage(const QString &text, QMessageBox::StandardButtons buttons,
                                   QMessageBox::Icon icon);
    // Each pair gives the button of the lowest standard-button bit in its int a new caption.
    virtual void setButtonTexts(QList<QPair<int, QString>> texts);
    // Shows the text without buttons and without blocking; the box cannot be closed.
    virtual void showNotice(const QString &text);
    virtual void applyStyleSheetFile(QString path);

public slots:
    void onButtonClicked(int id);
    void onAutoCloseTimerTimeout();
    void onFinished(int result);
    void onLinkClicked(const QString &link);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createButtons(QMessageBox::StandardButtons buttons);
    QString buttonCaption(int button) const;
    QDialogButtonBox::ButtonRole buttonRole(int button) const;
    QString buttonObjectName(int button) const;
    QPushButton *createStyledButton(const QString &caption);
    void setIconPixmap(QMessageBox::Icon icon);
    void showAutoCloseSeconds(int seconds);
    void createButtonGroup();
    static QString withoutTrademarkMarkup(const QString &text);

    Ui::MessageBoxExtendedClass *ui;  // the generated form, owned
    QWidget *parentWidget;
    int messageId;
    QTimer *autoCloseTimer;
    int secondsLeft = 0;
    QButtonGroup *buttonGroup = nullptr;
    QString dontShowAgainKey;
    bool closable = true;
    QPixmap topImage;
    QPixmap bottomImage;
};

#endif // MESSAGEBOXEXTENDED_H
