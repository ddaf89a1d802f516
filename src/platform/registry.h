// Read-only registry access. HKEY_LOCAL_MACHINE is the Wine prefix's system.reg, in
// Wine's text format:
//
//   WINE REGISTRY Version 2
//   ;; All keys relative to \\Machine
//   #arch=win32
//
//   [Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\X.exe] 1700000000
//   #time=1d9a1b2c3d4e5f6
//   @="C:\\Program Files\\X\\X.exe"
//   "Path"="C:\\Program Files\\X"
//
// Key paths and value names compare ignoring case (Unicode simple case mapping). Strings take
// the escapes \\ \" \n \r \t \0 and \xXXXX (a UTF-16 unit; pairs are joined), and
// are returned as UTF-8 up to their first NUL. String values are "..." and str(2):
// "..." (expandable, returned unexpanded); hex(1)/hex(2) forms (UTF-16LE bytes, lines
// continued with '\') are read as strings too. Any other type (dword:, hex:, ...) is
// no string: ReadString raises ERegistryException for it.
//
// The file is read on each KeyExists and OpenKeyReadOnly; an open key keeps the
// values it had then. A missing or unreadable file holds no key. The other root keys
// hold no key: nothing in this program reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace vrln {

VRLN_DECLARE_EXCEPTION(ERegistryException, Exception);

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
public:
    // Starts at HKEY_CURRENT_USER, as the class library does; set RootKey first.
    TRegistry() = default;

    HKEY RootKey() const { return FRootKey; }
    // Changing the root closes the open key.
    void SetRootKey(HKEY Value);

    // Key paths are relative to the root key; leading and trailing backslashes are
    // ignored. A key exists when it or any key below it is recorded.
    bool KeyExists(const std::string& Key) const;
    // Opens an existing key without creating it; false when it does not exist.
    bool OpenKeyReadOnly(const std::string& Key);
    void CloseKey();
    // Path of the open key as it is written in the file ("" when none is open).
    const std::string& CurrentPath() const { return FCurrentPath; }

    // Name "" is the key's default value ("@").
    bool ValueExists(const std::string& Name) const;
    TRegDataType GetDataType(const std::string& Name) const;
    // The string value; "" when no key is open or the value is missing; raises
    // ERegistryException when the value exists with another type.
    std::string ReadString(const std::string& Name) const;

    struct TValue {
        std::string Name;  // "" for the default value
        TRegDataType Type = rdUnknown;
        std::string Text;  // decoded string (rdString / rdExpandString)
    };

private:
    const TValue* Find(const std::string& Name) const;

    HKEY FRootKey = HKEY_CURRENT_USER;
    bool FOpen = false;
    std::string FCurrentPath;
    std::vector<TValue> FValues;
};

}  // namespace vrln
