// Names in a Windows path found whatever their case, as Wine finds them in a prefix
// (and Windows on its own disks): the Windows part of a path converted to a native one
// takes, component by component, the spelling the folder already has.
//
// The rule, for each component of the Windows part, in the folder the components
// before it lead to:
//   - an entry spelt exactly as given is taken as it is;
//   - else an entry whose name folds to the same form is taken with its own spelling;
//     when several do (two names differing only by case, made by a Linux program),
//     the first in byte order ("IMG.jpg" before "Img.jpg" before "img.jpg"), every
//     time;
//   - else the component does not exist, and it and everything after it keep the
//     spelling given, so new folders and files are made as named;
//   - "." and ".." are not looked up, and the kernel goes through them as usual.
// The native part (the drive's folder, or a whole path starting with '/') is not
// looked up: its names are Linux's exact names.
//
// Folding: every character is upper-cased by the simple one-to-one Unicode mapping of
// the C library's UTF-8 locale (text.h), as Windows compares names through its
// upper-case table: ASCII letters, the accented Latin letters ("Été.png" and
// "été.png" are one name), Greek, Cyrillic and the other cased scripts. There is no
// normalisation: "é" as one code point and as "e" plus a combining accent stay two
// names, as they do for Wine. A byte that is not well-formed UTF-8 folds only to
// itself.
//
// Cost: a path whose every name exists as spelt costs one lstat. Otherwise the folders
// along it are read once and then kept current by change notifications
// (folder_listings.h), so the members of an archive written one after another into
// one folder do not read that folder again each time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrln {

// The form two names share when they differ only by case.
std::string FoldedName(std::string_view Name);

// NativePath with each component from byte From on spelt as found by the rule above;
// the bytes before From are the native part. A relative path is looked up from the
// current folder and stays relative. Exists, when given, tells whether the look-up met
// an entry at the whole path (False also when it did not look that far).
std::string WithExistingSpelling(const std::string& NativePath, size_t From, bool* Exists = nullptr);

}  // namespace vrln
