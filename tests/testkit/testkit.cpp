/*
 * Implements the shared test helpers: folders made with mkdtemp and removed with all their
 * contents, guards that set and later restore an environment variable or the current folder, and
 * whole-file reads and writes that throw on failure.
 */
#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vrln::testkit {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vrln-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // canonical resolves symlinks in TMPDIR, so Path() matches the paths that code under test sees
    // after resolving its own.
    FPath = fs::canonical(pattern).string();
}

// Owner read, write and search are added to every entry first, since remove_all cannot delete
// inside a folder the owner may not write; symlinks are skipped because permissions would follow
// them out of the tree. An error ends the walk and is ignored.
TempDir::~TempDir() {
    std::error_code ec;
    // Files made read-only by a test must not survive it.
    for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
}

ScopedEnv::ScopedEnv(std::string Name, std::optional<std::string> Value) : FName(std::move(Name)) {
    // The old value is saved before any change so the destructor can restore it, or unset the name
    // if it was unset.
    if (const char* old = std::getenv(FName.c_str())) FOld = old;
    if (Value) ::setenv(FName.c_str(), Value->c_str(), 1);
    else ::unsetenv(FName.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (FOld) ::setenv(FName.c_str(), FOld->c_str(), 1);
    else ::unsetenv(FName.c_str());
}

// FEnv, built after FDir, saves the previous WINEPREFIX; setenv then installs FDir. Members are
// destroyed in reverse order, so WINEPREFIX is restored before the folder is removed.
ScopedPrefix::ScopedPrefix() : FEnv("WINEPREFIX", std::nullopt) {
    fs::create_directories(FDir.Path() + "/drive_c");
    fs::create_directories(FDir.Path() + "/dosdevices");
    ::setenv("WINEPREFIX", FDir.Path().c_str(), 1);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& NativePath) : FOld(fs::current_path().string()) {
    fs::current_path(NativePath);
}

// The error_code form keeps the destructor from throwing when the old folder no longer exists.
ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(FOld, ec);
}

std::string ReadFile(const std::string& NativePath) {
    std::ifstream in(NativePath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + NativePath);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& NativePath, const std::string& Content) {
    fs::create_directories(fs::path(NativePath).parent_path());
    std::ofstream out(NativePath, std::ios::binary | std::ios::trunc);
    out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    if (!out) throw std::runtime_error("cannot write " + NativePath);
}

bool Exists(const std::string& NativePath) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(NativePath, ec));
}

}  // namespace vrln::testkit
