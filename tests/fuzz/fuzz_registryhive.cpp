// Fuzz entry for the registry hive reader: any bytes as the HKEY_LOCAL_MACHINE hive
// file. Besides crashes, hangs and sanitizer reports it checks that a change never
// alters what it does not touch: the hive written from what was read reads back and
// writes the same text, byte for byte, so no key, value or kept line is lost.
#include "fuzzsupport.h"
#include "registryhive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::setUpOnce();
    RegistryHive hive(RegistryHive::LocalMachine);
    if (!hive.parse(QByteArray(reinterpret_cast<const char *>(data), int(size)), QStringLiteral("fuzz.reg")))
        return 0;
    const QByteArray written = hive.serialize();

    RegistryHive back(RegistryHive::LocalMachine);
    Fuzz::require(back.parse(written, QStringLiteral("written.reg")), "the written hive cannot be read");
    Fuzz::require(back.serialize() == written, "a rewrite changed the hive");
    return 0;
}
