/*
 * Gives screens a typed view of one host block. The data and personnel modules are looked up
 * through the block's registry handles, and texts come from the registry by handle. The department
 * name is converted between the block's fixed Windows-1251 buffer and UTF-8. Nothing is cached, so
 * each call reads the block as it stands.
 */
#include "common/screen_context.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/handle_registry.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "text/win1251.h"

namespace qz {

Tdm* compark::dataModule() const {
  return registry ? registry->dataModule(dm) : nullptr;
}

Tdm& dataModuleOf(const compark& context) {
  Tdm* d = context.dataModule();
  if (!d) throw std::logic_error("the host context has no data module");
  return *d;
}

Connection& ScreenContext::payroll() const {
  return dm().ADOConnection;
}

db::Attachment& ScreenContext::payrollAttachment() const {
  return payroll().attachment();
}

TDMK* ScreenContext::personnelModule() const {
  return block_->registry ? block_->registry->personnelModule(block_->DMK) : nullptr;
}

db::Attachment* ScreenContext::personnelAttachment() const {
  TDMK* k = personnelModule();
  return k && k->dbKdr.connected() ? &k->dbKdr.attachment() : nullptr;
}

std::string ScreenContext::text(uint32_t handle) const {
  return block_->registry ? block_->registry->text(handle) : std::string();
}

std::string ScreenContext::deptName() const {
  return text::win1251ToUtf8(std::string(block_->deptName, strnlen(block_->deptName, sizeof block_->deptName)));
}

void ScreenContext::setDeptName(const std::string& utf8) {
  // The name is cut by characters before conversion, and the copy keeps at least one zero byte at
  // the buffer's end.
  const std::string cp = text::utf8ToWin1251(text::utf8Left(utf8, sizeof block_->deptName - 1));
  std::memset(block_->deptName, 0, sizeof block_->deptName);
  std::memcpy(block_->deptName, cp.data(), std::min(cp.size(), sizeof block_->deptName - 1));
}

}  // namespace qz
