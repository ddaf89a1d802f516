// An open folder listing (opendir), closed when its owner goes.
#pragma once

#include <dirent.h>

#include <memory>

namespace vrln {

struct DirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace vrln
