#include "common/module_context.h"

#include "common/handle_registry.h"

namespace qz {

compark* host = nullptr;
Tdm* dm = nullptr;
TDMK* DMK = nullptr;

void takeOverHost(compark* block) {
  const HandleRegistry* reg = block ? block->registry : nullptr;
  dm = reg ? reg->dataModule(block->dm) : nullptr;
  host = block;
  DMK = reg ? reg->personnelModule(block->DMK) : nullptr;
}

}  // namespace qz
