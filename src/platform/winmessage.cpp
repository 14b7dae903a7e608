/*
 * Answers FormatMessageW and systemMessageText from one fixed table of system error texts, each
 * ending in a CR LF pair. FormatMessageW checks the flags, language and buffer, then looks the
 * code up. It then either copies the text into the caller's buffer or allocates a buffer with
 * calloc, which LocalFree later releases with std::free.
 */
#include "winmessage.h"

#include <QHash>

#include <cstdlib>
#include <cstring>

namespace {

const QHash<DWORD, QString> &systemTexts()
{
    // The table is built once, on the first call, and both lookups share it.
    static const QHash<DWORD, QString> texts = {
        {0, QStringLiteral("The operation completed successfully.\r\n")},
        {2, QStringLiteral("The system cannot find the file specified.\r\n")},
        {5, QStringLiteral("Access is denied.\r\n")},
        {87, QStringLiteral("The parameter is incorrect.\r\n")},
        {112, QStringLiteral("There is not enough space on the disk.\r\n")},
        {1602, QStringLiteral("User cancelled installation.\r\n")},
        {1603, QStringLiteral("Fatal error during installation.\r\n")},
        {1605, QStringLiteral("This action is only valid for products that are currently installed.\r\n")},
        {1618, QStringLiteral("Another installation is already in progress. Complete that installation "
                              "before proceeding with this install.\r\n")},
        {1619, QStringLiteral("This installation package could not be opened. Verify that the package "
                              "exists and that you can access it, or contact the application vendor to "
                              "verify that this is a valid Windows Installer package.\r\n")},
        {1620, QStringLiteral("This installation package could not be opened. Contact the application "
                              "vendor to verify that this is a valid Windows Installer package.\r\n")},
        {1638, QStringLiteral("Another version of this product is already installed. Installation of "
                              "this version cannot continue. To configure or remove the existing version "
                              "of this product, use Add/Remove Programs on the Control Panel.\r\n")},
        {3010, QStringLiteral("The requested operation is successful. Changes will not be effective "
                              "until the system is rebooted.\r\n")},
    };
    return texts;
}

} // namespace

QString systemMessageText(DWORD messageId)
{
    // QHash::value gives an empty QString for a code that is not in the table.
    return systemTexts().value(messageId);
}

DWORD FormatMessageW(DWORD flags, const void *source, DWORD messageId, DWORD languageId,
                     WCHAR *buffer, DWORD size, va_list *arguments)
{
    Q_UNUSED(source);
    Q_UNUSED(arguments);
    // The low ten bits of a language id are its primary language, so MAKELANGID(LANG_NEUTRAL,
    // SUBLANG_DEFAULT), which is 0x400, gives 0 and passes. Only primary 0 or 0x09 is accepted,
    // whatever the sublanguage.
    const DWORD primary = languageId & 0x3ff;
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (primary != LANG_NEUTRAL && primary != 0x09)
        || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto found = systemTexts().constFind(messageId);
    if (found == systemTexts().constEnd()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::wstring text = found->toStdWString();
    const DWORD length = DWORD(text.size());
    WCHAR *target = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The allocation holds at least the text and its terminating zero, and never less than
        // size. "Access is denied.\r\n" has 19 characters, so with size 0 the capacity is 20.
        const DWORD capacity = qMax(size, length + 1);
        target = static_cast<WCHAR *>(std::calloc(capacity, sizeof(WCHAR)));
        if (!target) {
            SetLastError(8); // ERROR_NOT_ENOUGH_MEMORY
            return 0;
        }
        *reinterpret_cast<WCHAR **>(buffer) = target;
    } else if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies the terminating zero too, which is why both buffer paths need length + 1; the
    // returned length leaves the zero out.
    std::memcpy(target, text.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

void *LocalFree(void *memory)
{
    std::free(memory);
    return nullptr;
}
