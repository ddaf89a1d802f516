// Helpers shared by the tests of every module: throw-away folders, a private Wine
// prefix, environment overrides, and whole-file reads and writes.
#pragma once

#include <optional>
#include <string>

namespace vrln::testkit {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

// Sets an environment variable for the lifetime of the object (unset when Value is
// empty optional) and restores the previous value afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string Name, std::optional<std::string> Value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// A private Wine prefix with an empty drive_c, installed as WINEPREFIX while it lives.
class ScopedPrefix {
public:
    ScopedPrefix();
    const std::string& Path() const { return FDir.Path(); }
    std::string DriveC() const { return FDir.Path() + "/drive_c"; }

private:
    TempDir FDir;
    ScopedEnv FEnv;
};

// Changes the process's current folder for the lifetime of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& NativePath);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string FOld;
};

std::string ReadFile(const std::string& NativePath);
void WriteFile(const std::string& NativePath, const std::string& Content);
bool Exists(const std::string& NativePath);

}  // namespace vrln::testkit
