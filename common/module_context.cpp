/*
 * Keeps the module-wide host, dm and DMK pointers and resolves a block's data and personnel
 * modules through its registry; each comes out null when the block or its registry is missing.
 */
#include "common/module_context.h"

#include <stdexcept>

#include "common/handle_registry.h"

namespace qz {

compark* host = nullptr;
Tdm* dm = nullptr;
TDMK* DMK = nullptr;

Tdm* compark::dataModule() const {
  return registry ? registry->dataModule(dm) : nullptr;
}

Tdm& dataModuleOf(const compark& context) {
  Tdm* d = context.dataModule();
  if (!d) throw std::logic_error("the host context has no data module");
  return *d;
}

void takeOverHost(compark* block) {
  const HandleRegistry* reg = block ? block->registry : nullptr;
  dm = block ? block->dataModule() : nullptr;
  host = block;
  DMK = reg ? reg->personnelModule(block->DMK) : nullptr;
}

}  // namespace qz
