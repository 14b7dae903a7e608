// The msiexec command of the machine root:
//   msiexec /i <package>        installs a package
//   msiexec /i <product code>   maintenance of an installed product: a dialog offers
//                               Repair, Remove and Cancel (/qn: repair without asking)
//   msiexec [/qn] /x <product code>   removes an installed product
// The exit status is the Windows Installer result; a POSIX exit status keeps only its low
// byte (1602 arrives as 66, 1603 as 67, 1605 as 69, 3010 as 194). MSIEXEC_MAINTENANCE_ANSWER ("repair",
// "remove" or "cancel") answers the maintenance dialog without showing it.

#include "msiengine.h"
#include "winmsi.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum Answer { Repair, Remove, Cancel };

Answer askMaintenance(const QString &productName)
{
    const QString preset = qEnvironmentVariable("MSIEXEC_MAINTENANCE_ANSWER").toLower();
    if (preset == QLatin1String("repair"))
        return Repair;
    if (preset == QLatin1String("remove"))
        return Remove;
    if (preset == QLatin1String("cancel"))
        return Cancel;

    QDialog dialog;
    dialog.setWindowTitle(productName);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Select whether you want to repair or remove %1.").arg(productName)));
    auto *buttons = new QDialogButtonBox;
    QPushButton *repair = buttons->addButton(QObject::tr("Repair"), QDialogButtonBox::AcceptRole);
    QPushButton *remove = buttons->addButton(QObject::tr("Remove"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    Answer answer = Cancel;
    QObject::connect(repair, &QPushButton::clicked, &dialog, [&] { answer = Repair; dialog.accept(); });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] { answer = Remove; dialog.accept(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
    return answer;
}

UINT removeProduct(const QString &code)
{
    return MsiConfigureProductW(code.toStdWString().c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool quiet = false;
    QString action;
    QString target;
    QStringList properties;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i).toLower();
        if (a == QLatin1String("/qn") || a == QLatin1String("/quiet") || a == QLatin1String("/q")) {
            quiet = true;
        } else if ((a == QLatin1String("/i") || a == QLatin1String("/x")) && i + 1 < args.size()) {
            action = a;
            target = args.at(++i);
        } else if (args.at(i).contains(QLatin1Char('=')) && !args.at(i).startsWith(QLatin1Char('/'))) {
            properties.append(args.at(i));
        } else {
            return int(ERROR_INVALID_COMMAND_LINE);
        }
    }
    if (action.isEmpty())
        return int(ERROR_INVALID_COMMAND_LINE);

    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    if (action == QLatin1String("/x"))
        return int(removeProduct(target));

    if (QFileInfo(target).isFile()) {
        return int(MsiInstallProductW(target.toStdWString().c_str(),
                                      properties.join(QLatin1Char(' ')).toStdWString().c_str()));
    }
    const QString name = MsiEngine::productName(target);
    if (name.isEmpty())
        return int(ERROR_UNKNOWN_PRODUCT);
    switch (quiet ? Repair : askMaintenance(name)) {
    case Repair:
        return int(MsiReinstallProductW(target.toStdWString().c_str(),
                                        REINSTALLMODE_FILEOLDERVERSION | REINSTALLMODE_MACHINEDATA
                                                | REINSTALLMODE_USERDATA | REINSTALLMODE_SHORTCUT));
    case Remove:
        return int(removeProduct(target));
    case Cancel:
        break;
    }
    return int(ERROR_INSTALL_USEREXIT);
}
