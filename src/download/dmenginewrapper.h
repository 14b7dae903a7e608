#ifndef DMENGINEWRAPPER_H
#define DMENGINEWRAPPER_H

#include <QThread>

#include <atomic>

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
    std::atomic<bool> starting; // written by the engine thread, polled by the starter
};

#endif // DMENGINEWRAPPER_H
