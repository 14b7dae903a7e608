/*
 * Tests VersionComponent values built through VersionComponentTestAccess from pipe-separated
 * key=value text. isAtLeast compares four dot-separated numbers found inside a version string.
 * isSameAs needs identical guid and version text. fileName turns a URL's last path segment into a
 * local name, or gives an empty name for ones it rejects. addDependency appends dependencies in
 * call order, as shown through describe.
 */
#include "versioncomponent.h"
#include "versioncomponenttestaccess.h"

#include <QtTest>

using Access = VersionComponentTestAccess;

class tst_VersionComponent : public QObject
{
    Q_OBJECT

private slots:
    void isAtLeast_data();
    void isAtLeast();
    void isSameAs_data();
    void isSameAs();
    void fileName_data();
    void fileName();
    void addDependency();
};

void tst_VersionComponent::isAtLeast_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("expected");

    QTest::newRow("equal") << "1.2.3.4" << "1.2.3.4" << true;
    QTest::newRow("last newer") << "1.2.3.5" << "1.2.3.4" << true;
    QTest::newRow("last older") << "1.2.3.3" << "1.2.3.4" << false;
    QTest::newRow("first decides over the rest") << "2.0.0.0" << "1.9.9.9" << true;
    QTest::newRow("first older, rest newer") << "1.9.9.9" << "2.0.0.0" << false;
    QTest::newRow("second decides") << "1.3.0.0" << "1.2.9.9" << true;
    QTest::newRow("third decides") << "1.2.3.9" << "1.2.4.0" << false;
    QTest::newRow("numeric, not textual") << "2.0.0.0" << "10.0.0.0" << false;
    QTest::newRow("1.10 after 1.9") << "1.10.0.0" << "1.9.0.0" << true;
    // Leading zeros do not change the value: 01 and 1 are both 1, so the versions are equal and
    // the result is true.
    QTest::newRow("leading zeros") << "1.0.0.01" << "1.0.0.1" << true;
    QTest::newRow("three numbers on both sides") << "1.2.3" << "1.2.3" << false;
    QTest::newRow("three numbers here") << "9.9.9" << "1.0.0.0" << false;
    QTest::newRow("three numbers there") << "1.2.3.4" << "1.2.3" << false;
    QTest::newRow("empty here") << "" << "1.0.0.0" << false;
    QTest::newRow("words around the numbers") << "v1.2.3.4 beta" << "build 1.2.3.4" << true;
    QTest::newRow("words around, older") << "Version 1.2.3.3" << "1.2.3.4-rc" << false;
    QTest::newRow("fifth number ignored here") << "1.2.3.4.9" << "1.2.3.5" << false;
    QTest::newRow("fifth number ignored there") << "1.2.3.4" << "1.2.3.4.9" << true;
    QTest::newRow("too large reads as 0, here") << "1.0.0.99999999999" << "1.0.0.1" << false;
    QTest::newRow("too large reads as 0, there") << "1.0.0.0" << "1.0.0.99999999999" << true;
}

void tst_VersionComponent::isAtLeast()
{
    QFETCH(QString, version);
    QFETCH(QString, other);
    QFETCH(bool, expected);

    const VersionComponent c = Access::make(QStringLiteral("version=") + version);
    QCOMPARE(c.isAtLeast(other), expected);
}

// The guid and the version are compared as exact text, so letter case and "01" versus "1" both
// matter; name, url, checksum and pid are not compared.
void tst_VersionComponent::isSameAs_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same guid and version, other fields differ")
        << "guid={A1}|version=1.0.0.1|name=Shell|url=http://h/a.msi|checksum=aa"
        << "guid={A1}|version=1.0.0.1|name=Other|url=http://h/b.msi|pid=7" << true;
    QTest::newRow("guid in another letter case") << "guid={a1}|version=1.0.0.1"
                                                 << "guid={A1}|version=1.0.0.1" << false;
    QTest::newRow("version text differs, same number") << "guid={A1}|version=1.0.0.1"
                                                       << "guid={A1}|version=1.0.0.01" << false;
    QTest::newRow("other guid") << "guid={A1}|version=1.0.0.1"
                                << "guid={A2}|version=1.0.0.1" << false;
}

void tst_VersionComponent::isSameAs()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, expected);

    // Runs the comparison in both directions to show it is symmetric for every row.
    QCOMPARE(Access::make(a).isSameAs(Access::make(b)), expected);
    QCOMPARE(Access::make(b).isSameAs(Access::make(a)), expected);
}

// The last path segment is percent-decoded after query and fragment are dropped. Decoded %2F also
// splits segments, so "a%2F..%2F..%2Fevil.msi" yields "evil.msi". The name is empty when the
// segment is empty, ".", "..", contains a backslash, or contains a control character such as NUL,
// line feed, DEL or a C1 code.
void tst_VersionComponent::fileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "http://dl.example.test/pc/Setup.msi" << "Setup.msi";
    QTest::newRow("decoded, without query and fragment")
        << "http://dl.example.test/dir/Setup%20File.msi?rev=2&x=y#top" << "Setup File.msi";
    QTest::newRow("non-ASCII") << "http://dl.example.test/%C3%A9t%C3%A9.msi"
                               << QString::fromUtf8("\xC3\xA9t\xC3\xA9.msi");
    QTest::newRow("relative") << "Setup.msi" << "Setup.msi";
    QTest::newRow("path ends in a slash") << "http://dl.example.test/dir/" << "";
    QTest::newRow("no path") << "http://dl.example.test" << "";
    QTest::newRow("empty URL") << "" << "";
    QTest::newRow("encoded slashes split too")
        << "http://dl.example.test/a%2F..%2F..%2Fevil.msi" << "evil.msi";
    QTest::newRow("dot") << "http://dl.example.test/dir/." << "";
    QTest::newRow("dot dot") << "http://dl.example.test/dir/.." << "";
    QTest::newRow("encoded dot dot") << "http://dl.example.test/dir/%2E%2E" << "";
    // "dir%2F.." decodes to "dir/..", whose last segment is "..", so no name is given.
    QTest::newRow("encoded slash then dot dot") << "http://dl.example.test/dir%2F.." << "";
    QTest::newRow("backslash") << "http://dl.example.test/dir/..%5C..%5Cevil.msi" << "";
    QTest::newRow("NUL") << "http://dl.example.test/evil%00.msi" << "";
    QTest::newRow("line feed") << "http://dl.example.test/evil%0A.msi" << "";
    QTest::newRow("DEL") << "http://dl.example.test/evil%7F.msi" << "";
    QTest::newRow("C1 control") << "http://dl.example.test/evil%C2%85.msi" << "";
    // Only a whole segment of "." or ".." is rejected; dots inside a name are kept.
    QTest::newRow("dots inside a name are fine") << "http://dl.example.test/..Setup..msi"
                                                 << "..Setup..msi";
}

void tst_VersionComponent::fileName()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);

    QCOMPARE(Access::make(QStringLiteral("url=") + url).fileName(), expected);
}

void tst_VersionComponent::addDependency()
{
    // A default-constructed component has no fields set, so describe gives empty text.
    VersionComponent c;
    QCOMPARE(Access::describe(c), QString()); // a new component has nothing set
    c.addDependency(QStringLiteral("g"), QStringLiteral("v"), QStringLiteral("i"));
    c.addDependency(QStringLiteral("g2"), QStringLiteral("v2"), QString());

    const QList<VersionDependency> deps = c.dependencies();
    QCOMPARE(deps.size(), 2);
    QCOMPARE(deps.at(0).guid(), QStringLiteral("g"));
    QCOMPARE(deps.at(0).version(), QStringLiteral("v"));
    // An empty third argument still adds its field separator, hence the trailing comma in
    // "dep=g2,v2,".
    QCOMPARE(Access::describe(c), QStringLiteral("dep=g,v,i|dep=g2,v2,"));
}

// The class needs no application object, so the apples-less main is enough.
QTEST_APPLESS_MAIN(tst_VersionComponent)
#include "tst_versioncomponent.moc"
