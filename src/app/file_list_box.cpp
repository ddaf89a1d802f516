#include "app/file_list_box.h"

#include "platform/files.h"

namespace vrln {

void TFileListBox::Update() { FItems = ListFolderFiles(Directory, Mask); }

}  // namespace vrln
