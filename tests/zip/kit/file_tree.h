// Folders as maps (relative name -> content), to lay out what a tool zips and to
// compare what an extraction wrote.
#pragma once

#include <map>
#include <string>

namespace vrln::ziptest {

// Regular files by relative name with "/"; folders by their name with a trailing "/"
// and an empty content.
using Tree = std::map<std::string, std::string>;

// Writes Files below Root, creating folders; a name ending in "/" makes an empty folder.
void MakeTree(const std::string& Root, const Tree& Files);
// Every regular file and folder below Root.
Tree ReadTree(const std::string& Root);

}  // namespace vrln::ziptest
