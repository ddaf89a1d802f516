/*
 * Converts between a folder on disk and a Tree map, so a test can lay out input files and compare
 * an extraction's result with one map comparison.
 */
#include "file_tree.h"

#include <filesystem>

#include "testkit/testkit.h"

namespace fs = std::filesystem;

namespace vrln::ziptest {

void MakeTree(const std::string& Root, const Tree& Files) {
    for (const auto& [name, content] : Files) {
        const fs::path path = fs::path(Root) / name;
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        // Parents are created for every file, so no "dir/" entry is needed before a file inside
        // it.
        fs::create_directories(path.parent_path());
        testkit::WriteFile(path.string(), content);
    }
}

Tree ReadTree(const std::string& Root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(Root)) {
        // generic_string gives "/" separators, as Tree keys use. Entries that are neither folders
        // nor regular files are left out.
        const std::string rel = fs::relative(entry.path(), Root).generic_string();
        if (entry.is_directory()) tree[rel + "/"] = "";
        else if (entry.is_regular_file()) tree[rel] = testkit::ReadFile(entry.path().string());
    }
    return tree;
}

}  // namespace vrln::ziptest
