#include "registeredproducts.h"

#include "winapi.h"

RegisteredProducts RegisteredProducts::read()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return RegisteredProducts();
    DWORD values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr)
        == ERROR_SUCCESS) {
        for (DWORD index = 0; index < values; ++index) {
            WCHAR name[MAX_PATH + 1];
            DWORD nameSize = MAX_PATH + 1;
            if (RegEnumValueW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            names << QString::fromWCharArray(name, int(nameSize));
        }
    }
    RegCloseKey(key);
    return RegisteredProducts(names);
}

RegisteredProducts::RegisteredProducts(const QStringList &names)
{
    byKey.reserve(names.size());
    for (const QString &name : names)
        byKey[foldedKey(name)].append(name);
}

QString RegisteredProducts::find(const QString &name) const
{
    if (name.isEmpty())
        return QString();
    const auto bucket = byKey.constFind(foldedKey(name));
    if (bucket == byKey.constEnd())
        return QString();
    for (const QString &candidate : bucket.value()) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

QString RegisteredProducts::foldedKey(const QString &name)
{
    // QString::compare ignoring case compares unit by unit the case-folded value of
    // each UTF-16 unit; at the low half of a surrogate pair that is the folded value of
    // the whole code point. One key unit per unit, made from that value, gives equal
    // keys for names that compare equal; find() compares the candidates themselves.
    QString key(name.size(), Qt::Uninitialized);
    QChar *out = key.data();
    const QChar *in = name.constData();
    for (int i = 0; i < name.size(); ++i) {
        const QChar unit = in[i];
        uint folded = unit.unicode();
        if (unit.isLowSurrogate() && i > 0 && in[i - 1].isHighSurrogate())
            folded = QChar::toCaseFolded(QChar::surrogateToUcs4(in[i - 1], unit));
        else if (!unit.isSurrogate())
            folded = QChar::toCaseFolded(folded);
        out[i] = QChar(ushort(QChar::requiresSurrogates(folded) ? QChar::lowSurrogate(folded) : folded));
    }
    return key;
}
