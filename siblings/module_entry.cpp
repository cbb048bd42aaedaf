// The entry of one sibling module; QZ_SIBLING_MODULE names it ("NORVA", "TILMA" or "PAVEX").
#include "siblings/sibling_module.h"

extern "C" __attribute__((visibility("default"))) int main_dll(qz::compark* host, int32_t slotCount,
                                                               intptr_t* commandBlock) __asm__("_main_dll");

extern "C" int main_dll(qz::compark* host, int32_t slotCount, intptr_t* commandBlock) {
  return qz::siblings::runModule(QZ_SIBLING_MODULE, host, slotCount, commandBlock);
}
