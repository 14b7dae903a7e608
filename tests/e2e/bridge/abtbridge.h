#ifndef ABTBRIDGE_H
#define ABTBRIDGE_H

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QDialog;
class QMainWindow;
class QMessageBox;
class QWidget;

// The test-automation bridge: once the setup loads it, it plays the scenario file named
// by PATHWELL_SCENARIO against the program's own widgets and writes what the user sees
// (window titles, the current page, the Next and Cancel buttons, every message box) to
// the transcript file named by PATHWELL_TRANSCRIPT. Without the variables it does nothing.
class AbtBridge : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.veltrane.Pathwell.AutomationBridge/1.0")
public:
    AbtBridge();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();
    bool conditionMet(const QString &command, const QString &argument);
    void perform(const QString &command, const QString &argument);
    void record(const QString &line);
    void recordBox(QMessageBox *box);
    void recordDialog(QDialog *dialog);
    void recordWindow(bool always);
    QMainWindow *mainWindow() const;
    QMessageBox *visibleBox() const;
    QWidget *findWidget(const QString &name) const;

    QFile transcript;
    QStringList steps;
    int next = 0;
    QTimer timer;
    qint64 waitStarted = -1;
    int waitLimitMs = 20000;
    bool acting = false;

    // What the transcript last said about the main window.
    bool windowShown = false;
    QString lastTitle;
    QString lastPage;
    QString lastNext;
    QString lastCancel;
    QList<QPointer<QMessageBox>> recordedBoxes;
    QList<QPointer<QDialog>> recordedDialogs;
};

#endif // ABTBRIDGE_H
