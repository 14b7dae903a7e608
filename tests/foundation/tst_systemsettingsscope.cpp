// The system-wide settings are read from a copy that the run made through descriptors:
// whatever another local user puts at the name of DorvicApp.ini in the data folder (open
// to all), a pipe, a link to an endless file or a file of its own, the run neither waits
// nor runs out of memory nor takes a value from it. The organisation's file, which only
// the administrator writes, still counts, and so does a trusted DorvicApp.ini.

#include "machineroot.h"
#include "systemsettingsscope.h"
#include "utilities.h"
#include "wintools.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_SystemSettingsScope : public QObject
{
    Q_OBJECT

private slots:
    void planted_data();
    void planted();
};

void tst_SystemSettingsScope::planted_data()
{
    QTest::addColumn<QString>("planted");    // at DorvicApp.ini's name
    QTest::addColumn<QString>("dictionary"); // the value read
    QTest::addColumn<QString>("why");        // the end of the log line; "" for none

    QTest::newRow("own file") << "own" << "http://h/d.xml" << "";
    QTest::newRow("a pipe") << "pipe" << "NoVD" << "Not a regular file.";
    QTest::newRow("a link to an endless file") << "endless" << "NoVD" << "A symbolic link stands at its name.";
    QTest::newRow("another user's file") << "other" << "NoVD" << "The file belongs to another user.";
    QTest::newRow("nothing") << "nothing" << "NoVD" << "";
}

void tst_SystemSettingsScope::planted()
{
    QFETCH(QString, planted);
    QFETCH(QString, dictionary);
    QFETCH(QString, why);

    const QString data = WinTools::DataFolder();
    const QString file = data + QStringLiteral("/DorvicApp.ini");
    const QByteArray name = QFile::encodeName(file);
    QFile::remove(file);
    if (planted == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (planted == QLatin1String("endless")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    } else if (planted != QLatin1String("nothing")) {
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(settings.write("[Pathwell]\nCustomVersionDictionary=http://h/d.xml\n") > 0);
        settings.close();
        if (planted == QLatin1String("other") && ::chown(name.constData(), 65534, 65534) != 0)
            QSKIP("only root can give a file to another user, and this test does not run as root");
    }
    QFile organisation(QFileInfo(data).path() + QStringLiteral("/Quenlo.ini"));
    QVERIFY(organisation.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(organisation.write("[Pathwell]\nLocalInstallerFolder=D:/inst\n") > 0);
    organisation.close();
    if (!why.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("The file %1 of .* is not trusted and "
                                                                              "not read: %2")
                                                                   .arg(QRegularExpression::escape(file),
                                                                        QRegularExpression::escape(why))));

    {
        const SystemSettingsScope scope;
        const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                                 QStringLiteral("DorvicApp"));
        QCOMPARE(settingsText(settings, QStringLiteral("Pathwell/CustomVersionDictionary"), QStringLiteral("NoVD")),
                 dictionary);
        QCOMPARE(settingsText(settings, QStringLiteral("Pathwell/LocalInstallerFolder"), QStringLiteral("NoFolder")),
                 QStringLiteral("D:/inst"));
    }
    // The scope over, system-scope settings lie in the machine root again.
    const QSettings after(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                          QStringLiteral("Other"));
    QCOMPARE(after.fileName(), QDir::fromNativeSeparators(MachineRoot::specialFolder(35))
                                   + QStringLiteral("/Veltrane/Quenlo/Other.ini"));
    QFile::remove(file);
}

QTEST_GUILESS_MAIN(tst_SystemSettingsScope)
#include "tst_systemsettingsscope.moc"
