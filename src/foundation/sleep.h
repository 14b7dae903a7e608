#ifndef SLEEP_H
#define SLEEP_H

#include <QThread>

// A thread object that is never started: it only opens QThread::msleep to sleepMs.
class Sleep : public QThread
{
public:
    static void msleep(unsigned long ms) { QThread::msleep(ms); }

protected:
    void run() override {}
};

#endif // SLEEP_H
