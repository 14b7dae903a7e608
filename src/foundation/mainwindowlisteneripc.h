#ifndef MAINWINDOWLISTENERIPC_H
#define MAINWINDOWLISTENERIPC_H

#include "namedsemaphore.h"

#include <QThread>

// Waits until the launched main application tells that its main window is visible:
// the application releases the named semaphore that this object creates (count 0).
// Construct it before starting the application, so an early release is kept by the
// count, also when the application has ended by the time the wait starts; then start
// the thread and wait for it with a limit.
class MainWindowListenerIPC : public QThread
{
public:
    // The key shared with the installed application.
    static const char *const SemaphoreKey;

    MainWindowListenerIPC();
    ~MainWindowListenerIPC() override;

protected:
    // Takes the semaphore and gives it back at once, then ends.
    void run() override;

private:
    NamedSemaphore semaphore;
};

#endif // MAINWINDOWLISTENERIPC_H
