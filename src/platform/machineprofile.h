#ifndef MACHINEPROFILE_H
#define MACHINEPROFILE_H

#include <QString>
#include <QtGlobal>

// The emulated PC's description, read from machine.ini at the machine root. Every
// value has a default (a 64-bit Windows 7 Ultimate SP1, build 7601, with the setup as a
// 32-bit process under WOW64, an administrator, this machine's memory). Malformed
// lines are reported with qWarning and skipped; the rest still loads.
class MachineProfile
{
public:
    enum AdminState {
        AdminDirect,        // a direct member of Administrators
        AdminLinkedToken,   // a member only through the UAC linked token
        AdminNone,          // not a member
        AdminLinkedFails1312, // the linked-token query fails with ERROR_NO_SUCH_LOGON_SESSION
        AdminLinkedFails1314  // the linked-token query fails with ERROR_PRIVILEGE_NOT_HELD
    };

    // Version record (OSVERSIONINFOEXW).
    quint32 majorVersion = 6;
    quint32 minorVersion = 1;
    quint32 buildNumber = 7601;
    quint32 platformId = 2;
    QString servicePack = QStringLiteral("Service Pack 1");
    quint16 servicePackMajor = 1;
    quint16 servicePackMinor = 0;
    quint16 suiteMask = 0x0100;
    quint8 productType = 1;
    bool versionQueryFails = false;

    quint32 productInfoType = 1;   // GetProductInfo: PRODUCT_ULTIMATE
    int serverR2 = 0;              // GetSystemMetrics(SM_SERVERR2)
    quint16 nativeArchitecture = 9; // PROCESSOR_ARCHITECTURE_AMD64
    bool wow64 = true;             // a 32-bit process under WOW64

    // Functions looked up at run time; false means the lookup comes back empty.
    bool hasIsWow64Process = true;
    bool hasGetNativeSystemInfo = true;
    bool hasGetProductInfo = true;
    bool hasCheckTokenMembership = true;
    bool hasCreateWellKnownSid = true;
    bool hasSHGetFolderPathW = true;

    AdminState admin = AdminDirect;

    quint64 totalPhysicalMemory = 0;  // bytes; 0 in the file means this machine's real figure
    qint64 freeBytes = -1;            // bytes free for the caller; -1 means measured
    QString usersGroupName = QStringLiteral("Users");

    bool isAdministrator() const { return admin == AdminDirect || admin == AdminLinkedToken; }

    // The profile of the current machine root, read once and cached.
    static const MachineProfile &current();
    // Reads a profile file; a missing file gives the defaults.
    static MachineProfile load(const QString &fileName);
    // Forgets the cached profile (after a test rewrote machine.ini).
    static void reload();
};

#endif // MACHINEPROFILE_H
