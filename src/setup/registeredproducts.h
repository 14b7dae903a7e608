#ifndef REGISTEREDPRODUCTS_H
#define REGISTEREDPRODUCTS_H

#include <QHash>
#include <QString>
#include <QStringList>

// The products registered as installed: the value names of the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Veltrane\Quenlo\InstalledProducts, read once and looked
// up by name ignoring letter case, exactly as QString::compare with
// Qt::CaseInsensitive compares, without walking the names.
class RegisteredProducts
{
public:
    // The key's value names in enumeration order; none when the key cannot be opened.
    // A value whose name cannot be read (longer than MAX_PATH) is passed over.
    static RegisteredProducts read();

    explicit RegisteredProducts(const QStringList &names = QStringList());
    // The first name, in the order given, equal to name ignoring case; a null text when
    // there is none or name is empty.
    QString find(const QString &name) const;

private:
    // A text that is the same for any two names that compare equal ignoring case.
    static QString foldedKey(const QString &name);

    QHash<QString, QStringList> byKey; // names of one key, in the order given
};

#endif // REGISTEREDPRODUCTS_H
