#include "mainwindowlisteneripc.h"

const char *const MainWindowListenerIPC::SemaphoreKey = "com.veltrane.middleware.DorvicShell.MainWindowVisible";

MainWindowListenerIPC::MainWindowListenerIPC()
    : QThread(nullptr)
    , semaphore(QString::fromLatin1(SemaphoreKey), 0, NamedSemaphore::Create)
{
}

MainWindowListenerIPC::~MainWindowListenerIPC() = default;

void MainWindowListenerIPC::run()
{
    // Whether or not the wait succeeded, the count is given back so that it stays as
    // the application made it.
    semaphore.acquire();
    semaphore.release(1);
}
