// The products registered as installed: value names of the InstalledProducts key, read
// once and found by name ignoring letter case exactly as QString::compare with
// Qt::CaseInsensitive finds them.

#include <QtTest>

#include "registeredproducts.h"
#include "registryhive.h"

namespace {
const QString productsKey = QStringLiteral("SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts");

// The first name, in order, equal to name ignoring case: the answer a walk gives.
QString walk(const QStringList &names, const QString &name)
{
    if (name.isEmpty())
        return QString();
    for (const QString &candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}
} // namespace

class TestRegisteredProducts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsAsCompareDoes_data();
    void findsAsCompareDoes();
    void readsTheKey();
};

void TestRegisteredProducts::findsAsCompareDoes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    const QStringList products{QStringLiteral("Quenlo"), QStringLiteral("Veltrane Quill Plugin"),
                               QStringLiteral("VELTRANE BRIO PLUGIN")};
    QTest::newRow("same case") << products << "Quenlo" << true;
    QTest::newRow("other case") << products << "veltrane brio plugin" << true;
    QTest::newRow("missing") << products << "Veltrane Pennix Plugin" << false;
    QTest::newRow("longer") << products << "Quenlo " << false;
    QTest::newRow("empty name") << (products + QStringList{QString()}) << "" << false;
    QTest::newRow("first of equal names") << QStringList{"x", "quenlo", "QUENLO", "Quenlo"} << "Quenlo" << true;
    // Simple case folding: long s and s, final and medial sigma, Kelvin sign and k.
    QTest::newRow("long s") << QStringList{QStringLiteral("Veltrane Tabbit Slate Plugin")}
                            << QString::fromUtf8("VELTRANE TABBIT ſLATE PLUGIN") << true;
    QTest::newRow("final sigma") << QStringList{QString::fromUtf8("ΣΟΦΟΣ")} << QString::fromUtf8("σοφος") << true;
    QTest::newRow("Kelvin sign") << QStringList{QStringLiteral("Kit")} << QString(QChar(0x212A)) + "IT" << true;
    // No full folding: sharp s is not "ss"; dotless and dotted i stay apart from i.
    QTest::newRow("sharp s") << QStringList{QStringLiteral("STRASSE")} << QString::fromUtf8("straße") << false;
    QTest::newRow("capital sharp s") << QStringList{QString::fromUtf8("straße")} << QString::fromUtf8("STRAẞE")
                                     << true;
    QTest::newRow("dotless i") << QStringList{QStringLiteral("Brio")} << QString::fromUtf8("BRıO") << false;
    QTest::newRow("dotted I") << QStringList{QStringLiteral("brio")} << QString::fromUtf8("BRİO") << false;
    // Beyond the basic plane: Deseret capital and small letters; a lone surrogate.
    QTest::newRow("Deseret") << QStringList{QString::fromUcs4(U"Q\U00010400")} << QString::fromUcs4(U"q\U00010428")
                             << true;
    QTest::newRow("lone surrogate") << QStringList{QString(QChar(0xDC00)) + "a"} << QString(QChar(0xDC28)) + "A"
                                    << false;
}

// find() gives what a walk over the names with QString::compare gives.
void TestRegisteredProducts::findsAsCompareDoes()
{
    QFETCH(QStringList, names);
    QFETCH(QString, name);
    QFETCH(bool, found);

    const QString expected = walk(names, name);
    QCOMPARE(!expected.isNull(), found);
    const QString result = RegisteredProducts(names).find(name);
    QCOMPARE(result.isNull(), expected.isNull());
    QCOMPARE(result, expected);
}

// The key's value names in their order; a name longer than MAX_PATH cannot be read and
// is passed over; without the key nothing is registered.
void TestRegisteredProducts::readsTheKey()
{
    QVERIFY(RegisteredProducts::read().find(QStringLiteral("Quenlo")).isNull());

    const QString longName = QString(300, QLatin1Char('q'));
    const long written = RegistryHive::modify(RegistryHive::LocalMachine, [&](RegistryHive &hive) -> long {
        hive.createKey(productsKey);
        for (const QString &name : {QStringLiteral("QUENLO"), QStringLiteral("Quenlo"), longName,
                                    QStringLiteral("Veltrane Tabbit Slate Plugin")})
            hive.setValue(productsKey, name, QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
        return 0;
    });
    QCOMPARE(written, 0L);
    const RegisteredProducts products = RegisteredProducts::read();
    QCOMPARE(products.find(QStringLiteral("quenlo")), QStringLiteral("QUENLO"));
    QCOMPARE(products.find(QStringLiteral("VELTRANE TABBIT SLATE PLUGIN")), QStringLiteral("Veltrane Tabbit Slate Plugin"));
    QVERIFY(products.find(longName).isNull());
}

QTEST_GUILESS_MAIN(TestRegisteredProducts)
#include "tst_registeredproducts.moc"
