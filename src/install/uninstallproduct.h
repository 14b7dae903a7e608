#ifndef UNINSTALLPRODUCT_H
#define UNINSTALLPRODUCT_H

#include "winapi.h"

// Removes the installed Quenlo product: opens its Windows Installer maintenance dialog
// and, when the user removed the product there, silently removes every other package it
// registered, its folders and files, its registry values and its desktop shortcut. Runs
// on the calling (GUI) thread and blocks it while the Windows Installer runs. Returns 0.
int uninstallProduct(HMODULE instance, int showCommand, bool removeProfile);

// Reads a text value of an HKEY_LOCAL_MACHINE key opened with all-access rights into
// output (room for 256 characters). Values of 255 bytes or more read as missing. False,
// leaving output as it was, when the key or the value cannot be read.
bool readRegistryString(const WCHAR *valueName, WCHAR *output, const WCHAR *keyPath);

// Starts the program with the command line and waits for it without a time limit.
// False when it could not be started; its exit code is not looked at.
bool runAndWait(const WCHAR *program, const WCHAR *commandLine);

// Deletes the folder with everything in it, going on past entries that cannot be
// deleted (links are deleted, not followed). False when anything could not be deleted,
// and for a path of more than 511 characters, which is left alone.
bool deleteDirectoryTree(const WCHAR *folder);

// Deletes the sub-key "Quenlo" of the key (refused while it has sub-keys).
bool deleteProductKey(HKEY parent);

#endif // UNINSTALLPRODUCT_H
