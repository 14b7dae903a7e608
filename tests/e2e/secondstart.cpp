/*
 * Runs the program once with a scenario and transcript of its own, then records whether it ended
 * in time, its exit code, the time taken and whether its transcript appeared.
 */
#include "secondstart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

void SecondStart::run(const QString &program, QProcessEnvironment environment, const QString &folder, int limitMs)
{
    const QString scenario = folder + QStringLiteral("/second-scenario.txt");
    const QString transcript = folder + QStringLiteral("/second-transcript.txt");
    // An old transcript would otherwise count as this start having gone on.
    QFile::remove(transcript);
    QFile scenarioFile(scenario);
    scenarioFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    scenarioFile.write("note the second start went on\n");
    scenarioFile.close();

    // It needs no screen: it ends before it would show anything.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PATHWELL_SCENARIO"), scenario);
    environment.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), transcript);
    // QSignalSpy needs the ExitStatus type registered to record the finished signal's arguments.
    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(folder + QStringLiteral("/second-output.txt"), QIODevice::Append);
    // Spying before the start catches a finish that comes during waitForStarted; the isEmpty check
    // below covers that case.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    hasEnded = process.waitForStarted(limitMs) && (!finished.isEmpty() || finished.wait(limitMs));
    elapsed = clock.elapsed();
    if (!hasEnded) {
        process.kill();
        process.waitForFinished(5000);
    }
    // -1 marks a start that was killed or crashed.
    code = hasEnded && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    hasTranscript = QFile::exists(transcript);
}
