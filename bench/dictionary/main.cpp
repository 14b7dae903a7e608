// Reads a generated version dictionary of 10,000 components and prints the time.
// Target on the development machine: under 100 ms per read.
#include "updatemanager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray generateDictionary(int count)
{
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
    xml += "</VtVersionInfo>\n";
    return xml;
}

} // namespace

int main()
{
    const int count = 10000;
    const int rounds = 10;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pcversiondictionary.xml"));
    QFile file(path);
    const QByteArray xml = generateDictionary(count);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    qint64 best = -1;
    qint64 total = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<VersionComponent> components = UpdateManager::ReadVersionDictionary(path);
        const qint64 ns = timer.nsecsElapsed();
        if (components.size() != count) {
            std::fprintf(stderr, "read %d components, expected %d\n", components.size(), count);
            return 1;
        }
        best = best < 0 ? ns : std::min(best, ns);
        total += ns;
    }
    std::printf("dictionary: %d components, %.1f MB: best %.1f ms, mean %.1f ms over %d reads "
                "(target < 100 ms)\n",
                count, xml.size() / 1e6, best / 1e6, total / 1e6 / rounds, rounds);
    return 0;
}
