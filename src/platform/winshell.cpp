/*
 * Provides the shell-link COM object on a system without COM, saving each link as a desktop entry.
 * CoCreateInstance builds a ShellLink for CLSID_ShellLink. Its IShellLinkW setters store the
 * target, description, arguments and working folder as strings. IPersistFile::Save then writes
 * those strings to the given path. Both interfaces share one reference count, and the object
 * deletes itself on the last Release. CoInitialize, CoUninitialize and SHChangeNotify accept their
 * calls and do nothing.
 */
#include "winshell.h"

#include "checkedfilewriter.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <atomic>

// Interface and class ids compared by QueryInterface and CoCreateInstance with the header's
// field-by-field GUID equality; only exact matches are recognised.
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// A desktop-entry string value: backslash and line breaks escaped.
QString entryText(const QString &text)
{
    QString out = text;
    // Backslashes are doubled first, so the backslashes that the next two replacements add are not
    // doubled again: a line break becomes \n, not \\n.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return out;
}

// The Exec key's quoting: the program in double quotes with ", `, $ and \ escaped.
QString execText(const QString &program)
{
    QString quoted;
    // Each of the four special characters gets one backslash before it. For /opt/a$b the loop
    // gives /opt/a\$b, the quotes are added, and entryText then doubles that backslash, so the
    // Exec value is "/opt/a\\$b" (two layers of escaping).
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return entryText(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

class ShellLink final : public IShellLinkW, public IPersistFile
{
public:
    // IUnknown is answered through the IShellLinkW base, so every IUnknown query returns the same
    // pointer; a successful query adds a reference the caller must Release.
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
            *object = static_cast<IShellLinkW *>(this);
        } else if (iid == IID_IPersistFile) {
            *object = static_cast<IPersistFile *>(this);
        } else {
            *object = nullptr;
            // On failure the out pointer is cleared and no reference is added.
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    // The count starts at 1; the call that brings it to zero deletes the object, so no interface
    // pointer may be used after its last Release.
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetPath(const WCHAR *file) override { return set(&m_target, file); }
    HRESULT SetDescription(const WCHAR *name) override { return set(&m_description, name); }
    HRESULT SetArguments(const WCHAR *arguments) override { return set(&m_arguments, arguments); }
    HRESULT SetWorkingDirectory(const WCHAR *folder) override { return set(&m_folder, folder); }

    // The remember flag is ignored. Name is the file name without its last suffix
    // (links/a.b.desktop gives a.b). Comment and Path appear only when set. Exec is the quoted
    // target followed by the arguments, which get only entryText escaping and so reach the line as
    // written.
    HRESULT Save(const WCHAR *fileName, BOOL) override
    {
        if (!fileName)
            return E_POINTER;
        const QString path = QString::fromWCharArray(fileName);
        QString exec = execText(m_target);
        if (!m_arguments.isEmpty())
            exec += QLatin1Char(' ') + entryText(m_arguments);
        QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
        entry += QStringLiteral("Name=") + entryText(QFileInfo(path).completeBaseName()) + QLatin1Char('\n');
        if (!m_description.isEmpty())
            entry += QStringLiteral("Comment=") + entryText(m_description) + QLatin1Char('\n');
        entry += QStringLiteral("Exec=") + exec + QLatin1Char('\n');
        if (!m_folder.isEmpty())
            entry += QStringLiteral("Path=") + entryText(m_folder) + QLatin1Char('\n');
        // A link at the name is replaced, never written through; an existing link file
        // keeps its bytes until the new one is whole on the disk.
        CheckedFileWriter out(path);
        // The error depends on whether the link's folder exists: access denied when it does, a
        // different Win32 code when it does not.
        if (!out.open())
            return HRESULT_FROM_WIN32(QFileInfo(path).absoluteDir().exists() ? ERROR_ACCESS_DENIED : 3);
        // A failed write and a failed commit both give STG_E_WRITEFAULT.
        if (!out.write(entry.toUtf8()) || !out.commit())
            return STG_E_WRITEFAULT;
        return S_OK;
    }

private:
    // Shared by all four setters: a null string gives E_POINTER and leaves the field as it was.
    static HRESULT set(QString *field, const WCHAR *text)
    {
        if (!text)
            return E_POINTER;
        *field = QString::fromWCharArray(text);
        return S_OK;
    }

    // Atomic so AddRef and Release from different threads keep one consistent count; the initial 1
    // is the reference CoCreateInstance holds while it queries.
    std::atomic<ULONG> m_references{1};
    QString m_target;
    QString m_description;
    QString m_arguments;
    QString m_folder;
};

} // namespace

HRESULT CoInitialize(void *)
{
    return S_OK;
}

void CoUninitialize()
{
}

// Only unaggregated CLSID_ShellLink objects are made; *object is cleared first so every failure
// leaves it null.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(clsid == CLSID_ShellLink))
        return REGDB_E_CLASSNOTREG;
    ShellLink *link = new ShellLink;
    // The query adds the caller's reference and the Release below drops the initial one. If the
    // query fails, that Release takes the count to zero and deletes the object, so a bad iid
    // leaves nothing behind.
    const HRESULT hr = static_cast<IShellLinkW *>(link)->QueryInterface(iid, object);
    static_cast<IShellLinkW *>(link)->Release();
    return hr;
}

// Notifications are accepted and dropped.
void SHChangeNotify(LONG, UINT, const void *, const void *)
{
}
