#pragma once
// Record reads and writes that check the caller's record length against the work file's
// before the library is touched. A null handle or a wrong length is shown (kind 1, caption
// "Ошибка FAM_W") and gives -1; otherwise the library's own result (0 found/written).
#include "fam/fam.h"

namespace qz {

int FARWL(fam::Handle handle, void* record, int length);  // write
int FAREL(fam::Handle handle, void* record, int length);  // read the record with an equal key
int FARGL(fam::Handle handle, void* record, int length);  // read the next record in key order
int FARLL(fam::Handle handle, void* record, int length);  // read the previous record in key order

}  // namespace qz
