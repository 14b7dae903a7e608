#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// Small helpers shared by the fuzz harnesses: a scratch file holding the input for
// readers that take a file name, a property check that stops the run, and a quiet
// process (the readers log every malformed line, which would drown the fuzzer's output).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Called first by every harness: messages off, and a machine root in the temporary
// folder when the caller set none (tests/support/isolate sets one), so that a harness
// started by hand never creates one in the home folder.
inline void setUpOnce()
{
    static const bool done = [] {
        qInstallMessageHandler(dropMessage);
        if (qEnvironmentVariableIsEmpty("PATHWELL_MACHINE"))
            qputenv("PATHWELL_MACHINE", QFile::encodeName(QDir::tempPath() + QLatin1String("/fuzz-machine")));
        return true;
    }();
    Q_UNUSED(done)
}

// <temporary folder>/fuzz_<pid>_<name>: a file of this process.
inline QString scratchPath(const char *name)
{
    return QDir::tempPath() + QStringLiteral("/fuzz_%1_%2")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QLatin1String(name));
}

// Writes the input to scratchPath(name) and returns that path.
inline QString scratchFile(const char *name, const uint8_t *data, size_t size)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// A property every input must keep; a broken one stops the run like a crash, so that
// libFuzzer saves the input.
inline void require(bool condition, const char *what, int index = -1)
{
    if (!condition) {
        if (index >= 0)
            std::fprintf(stderr, "fuzz: %s (item %d)\n", what, index);
        else
            std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace Fuzz

#endif // FUZZSUPPORT_H
