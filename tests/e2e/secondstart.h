#ifndef SECONDSTART_H
#define SECONDSTART_H

// A later start of the program while a first one runs: the first one's environment
// (TMPDIR, machine root, home), but offscreen and with a scenario and transcript of its
// own. The automation bridge writes that transcript as soon as the program loads it,
// which the program does only after its single-instance check let it go on: a
// transcript means the later start went on as a wizard of its own.

#include <QProcessEnvironment>
#include <QString>

class SecondStart
{
public:
    // Runs program once and waits up to limitMs for it (keeping this thread's event loop
    // running); one that is still running then is killed. Files go into folder.
    void run(const QString &program, QProcessEnvironment environment, const QString &folder, int limitMs = 15000);

    bool ended() const { return hasEnded; }
    int exitCode() const { return code; }
    qint64 elapsedMs() const { return elapsed; }
    bool wentOn() const { return hasTranscript; }

private:
    bool hasEnded = false;
    int code = -1;
    qint64 elapsed = 0;
    bool hasTranscript = false;
};

#endif // SECONDSTART_H
