// The main window's hidden file list box: lists the ordinary files of a folder that
// match a mask, in ascending order ignoring case (hidden files and folders are not
// listed). Listing a folder makes it the process's current folder, as the list box
// did; the update run relies on knowing that.
#pragma once

#include <string>
#include <vector>

namespace vrln {

class TFileListBox {
public:
    std::string Mask = "*.*";
    std::string Directory;

    // Lists Directory again; a folder that cannot be entered raises EInOutError.
    void Update();
    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::vector<std::string> FItems;
};

}  // namespace vrln
