// Fuzz entry for the machine.ini reader: any bytes as a profile file. Besides crashes,
// hangs and sanitizer reports it checks that the texts a profile gives the Windows
// calls keep their limits whatever the file says.
#include "fuzzsupport.h"
#include "machineprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::setUpOnce();
    const MachineProfile profile = MachineProfile::load(Fuzz::scratchFile("machine.ini", data, size));
    // OSVERSIONINFOEXW holds the service-pack text in 128 characters.
    Fuzz::require(profile.servicePack.size() <= 127, "service-pack text longer than 127 characters");
    Fuzz::require(!profile.usersGroupName.isEmpty(), "empty name of the Users group");
    return 0;
}
