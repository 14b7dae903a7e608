#ifndef DMENGINEWRAPPER_H
#define DMENGINEWRAPPER_H

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class DMEngine;
class QVKDownload;

// The download engine's thread: its run creates the engine, connects the facade's
// request signals to it and runs the event loop; the engine is destroyed when the
// loop ends.
class DMEngineWrapper : public QThread
{
    Q_OBJECT
public:
    explicit DMEngineWrapper(QVKDownload *owner);

    void start(QThread::Priority priority);
    void waitUntilStarted();
    DMEngine *engine();

protected:
    void run() override;

private:
    QVKDownload *owner;
    DMEngine *engineObject;
    // Set by start, cleared by the engine thread once the engine exists; the starter
    // waits on startedCondition for it.
    bool starting;
    QMutex startMutex;
    QWaitCondition startedCondition;
};

#endif // DMENGINEWRAPPER_H
