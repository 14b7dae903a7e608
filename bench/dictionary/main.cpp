// Reading a version dictionary against a bare pass of Qt's XML stream reader over the
// same file, for dictionaries of 1,000, 10,000 and 100,000 components.
#include "benchfigures.h"
#include "benchprogram.h"

#include "updatemanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Passed to BenchProgram as the help text; its figures (30 rounds, 5 for the largest size, 1.15)
// match the values used below.
const char usage[] =
    "bench_dictionary [--rounds N]\n"
    "\n"
    "Reads generated version dictionaries of 1,000, 10,000 and 100,000 components with\n"
    "the setup's reader (UpdateManager::ReadVersionDictionary) and, alternately, with a\n"
    "bare token pass of QXmlStreamReader over the same file (open, readNext to the end);\n"
    "the reader's list is freed after its time is taken.\n"
    "Each is timed --rounds times (default 30; 5 for the largest); prints best and median\n"
    "of both, their ratios and the reader's time per component at each size. The files\n"
    "lie in a temporary folder.\n"
    "\n"
    "Target: the reader at most 1.15 x the bare pass at 10,000 components (best against\n"
    "best: the runs least disturbed by other work on the machine), the time per\n"
    "component about the same at every size.\n";

// Compared only with the best-to-best ratio at 10,000 components; a ratio exactly equal to it
// still counts as met.
const double targetRatio = 1.15;

// The file is built in memory and its size grows linearly with count. Each component's texts
// differ by its index, so no two are alike: for i = 1234 the version is 5.1.34.1234 and the
// checksum ends in 00001234. Each component carries one dependency.
QByteArray generateDictionary(int count)
{
    // The root element opens here and is closed only after every component.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE VtVersionInfo>\n<VtVersionInfo version=\"1.0\" name=\"\">\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "    <Component>\n"
               "        <Name>Component " + n + "</Name>\n"
               "        <Version>5.1." + QByteArray::number(i % 100) + "." + n + "</Version>\n"
               "        <Date>2012-03-04</Date>\n"
               "        <Caption>Device plug-in number " + n + "</Caption>\n"
               "        <Url>http://dl.example.test/pc/packages/Component%20" + n + ".msi</Url>\n"
               "        <Checksum>0a1b2c3d4e5f60718293a4b5c6d7e8f9" + n.rightJustified(8, '0') + "</Checksum>\n"
               "        <Guid>{11111111-AAAA-4000-8000-" + n.rightJustified(12, '0') + "}</Guid>\n"
               "        <Category>plugin</Category>\n"
               "        <Type>msi</Type>\n"
               "        <LanguageComponent>{22222222-AAAA-4000-8000-" + n.rightJustified(12, '0') + "}</LanguageComponent>\n"
               "        <DependencyList>\n"
               "            <Dependency guid=\"{33333333-AAAA-4000-8000-000000000001}\" version=\"1.0.0.0\"/>\n"
               "        </DependencyList>\n"
               "    </Component>\n";
    }
    // Without this closing tag the stream would end inside the root, QXmlStreamReader would report
    // an error, and barePass would return -1.
    xml += "</VtVersionInfo>\n";
    return xml;
}

// Every token of the file, nothing kept: what any reader of the file must do at least.
qint64 barePass(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader reader(&file);
    qint64 tokens = 0;
    // atEnd() turns true on an error as well as at the end of the document, so malformed input
    // cannot make this loop run forever.
    while (!reader.atEnd()) {
        reader.readNext();
        ++tokens;
    }
    // hasError() is what tells a malformed file apart from a complete one, since both leave the
    // loop. A file that cannot be opened also gives -1.
    return reader.hasError() ? -1 : tokens;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit status 2 marks a command-line problem; status 1 further down marks a failed write, pass
    // or read.
    BenchProgram bench(argc, argv, QLatin1String(usage));
    if (bench.helpShown())
        return 0;
    const int rounds = bench.intOption("rounds", 30);
    if (!bench.checkAllUsed() || bench.failed())
        return 2;

    // The folder is removed when dir goes out of scope, including on the early returns below.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("%10s %6s %20s %20s %14s %14s\n", "components", "MB", "bare best / median", "reader best / median",
                "ratio best/med", "per component");
    double ratioAt10k = 0;
    for (const int count : {1000, 10000, 100000}) {
        // One file per size, for example pcversiondictionary-1000.xml.
        const QString path = dir.filePath(QStringLiteral("pcversiondictionary-%1.xml").arg(count));
        const QByteArray xml = generateDictionary(count);
        QFile file(path);
        // A short write counts as a failure, so the readers never time a truncated file.
        if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The file is closed, so everything is flushed, before either reader opens it.
        file.close();

        std::vector<double> bare, reader;
        // The largest size is capped: --rounds 30 gives 5 rounds there, and --rounds 3 gives 3.
        const int sizeRounds = count == 100000 ? std::min(rounds, 5) : rounds;
        // An interrupt stops the rounds early, and the partial figures are then discarded at 126.
        for (int i = 0; i < sizeRounds && !BenchProgram::interrupted(); ++i) {
            QElapsedTimer timer;
            timer.start();
            // Each round times the bare pass and then the reader, back to back, so both see much
            // the same state of the file cache.
            if (barePass(path) < 0) {
                std::fprintf(stderr, "the bare pass failed on %s\n", qPrintable(path));
                return 1;
            }
            // Samples are kept in milliseconds: 2,500,000 ns is stored as 2.5.
            bare.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            const QList<VersionComponent> components = UpdateManager::ReadVersionDictionary(path);
            // The list is freed after the clock has stopped: the bare pass keeps nothing either.
            reader.push_back(timer.nsecsElapsed() / 1e6);
            // The count is checked only after the time is taken, so the check never adds to the
            // reader's figure.
            if (components.size() != count) {
                std::fprintf(stderr, "read %d components, expected %d\n", components.size(), count);
                return 1;
            }
        }
        if (BenchProgram::interrupted())
            return BenchProgram::interruptedExitCode();
        const double bareBest = BenchFigures::minimum(bare);
        const double readerBest = BenchFigures::minimum(reader);
        // The ratio is best against best. For example, a reader best of 11.5 ms against a bare
        // best of 10 ms gives 1.15, which just meets the target.
        const double ratio = readerBest / bareBest;
        if (count == 10000)
            ratioAt10k = ratio;
        // The last column is readerBest * 1000 / count in microseconds: 11.5 ms over 10,000
        // components is 1.15 us.
        std::printf("%10d %6.1f %8.1f / %6.1f ms %8.1f / %6.1f ms %6.2f / %5.2fx %11.2f us\n", count,
                    xml.size() / 1e6, bareBest, BenchFigures::median(bare), readerBest, BenchFigures::median(reader), ratio,
                    BenchFigures::median(reader) / BenchFigures::median(bare), readerBest * 1000 / count);
        // Each row appears before the next, larger size's long work begins.
        std::fflush(stdout);
        // Each file is removed once measured, so at most one dictionary lies on disk at a time.
        QFile::remove(path);
    }
    // Only the 10,000 figure decides the verdict, and the program exits with 0 whether or not the
    // target is met.
    std::printf("reader / bare pass at 10,000 components: %.2f x (target at most %.2f x): %s\n", ratioAt10k,
                targetRatio, ratioAt10k <= targetRatio ? "target met" : "target not met");
    return 0;
}
