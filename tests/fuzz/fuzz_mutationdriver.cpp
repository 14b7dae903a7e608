// Runs the fuzz entry without libFuzzer: every seed file as it is, then a fixed
// number of inputs made from the seeds by random mutations with a fixed seed, so
// every run checks the same inputs. Usage: tst_xversioninfo_fuzz [SEED_DIR [COUNT]]
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

const char *const tokens[] = {
    "<VtVersionInfo>", "</VtVersionInfo>", "<Vtdownloads>", "</Vtdownloads>",
    "<Component>", "</Component>", "<Name>", "</Name>", "<Url>", "</Url>",
    "<MsiUrl>", "<Guid>", "</Guid>", "<DependencyList>", "</DependencyList>",
    "<Dependency guid=\"g\" version=\"1.0.0.0\"/>", "<Version>1.2.3.4</Version>",
    "&amp;", "&#13;", "&#x85;", "&lt;", "<![CDATA[", "]]>", "<!--", "-->", "<?pi x?>",
    "<!DOCTYPE VtVersionInfo>", "<x/>", " ", "\n", "%2F", "%00", "%5C", "/..", "\"",
};

class Mutator
{
public:
    explicit Mutator(const std::vector<QByteArray> &seeds) : m_seeds(seeds) {}

    QByteArray next()
    {
        QByteArray input = m_seeds[pick(m_seeds.size())];
        const int steps = 1 + int(pick(8));
        for (int i = 0; i < steps; ++i)
            mutate(input);
        return input.left(16384);
    }

private:
    size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_random) : 0; }

    void mutate(QByteArray &input)
    {
        const int at = int(pick(size_t(input.size()) + 1));
        switch (pick(7)) {
        case 0: // flip a byte
            if (at < input.size())
                input[at] = char(input.at(at) ^ char(1 + pick(255)));
            break;
        case 1: // insert a random byte
            input.insert(at, char(pick(256)));
            break;
        case 2: // delete a range
            input.remove(at, int(pick(32)) + 1);
            break;
        case 3: // insert a token of the format
            input.insert(at, tokens[pick(sizeof tokens / sizeof *tokens)]);
            break;
        case 4: // duplicate a range
            input.insert(at, input.mid(int(pick(size_t(input.size()) + 1)), int(pick(256))));
            break;
        case 5: // cut the end off
            input.truncate(at);
            break;
        default: { // splice in part of another seed
            const QByteArray &other = m_seeds[pick(m_seeds.size())];
            input.insert(at, other.mid(int(pick(size_t(other.size()) + 1)), int(pick(512))));
            break;
        }
        }
    }

    const std::vector<QByteArray> &m_seeds;
    std::mt19937 m_random{1};
};

} // namespace

int main(int argc, char **argv)
{
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1])
                            : QStringLiteral(PATHWELL_INSTALL_TESTDATA));
    const int count = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    std::vector<QByteArray> seeds;
    for (const QString &name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.push_back(file.readAll());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed files in %s\n", qPrintable(dir.path()));
        return 2;
    }

    for (const QByteArray &seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
    Mutator mutator(seeds);
    for (int i = 0; i < count; ++i) {
        const QByteArray input = mutator.next();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }
    std::printf("%zu seeds and %d mutated inputs read\n", seeds.size(), count);
    return 0;
}
