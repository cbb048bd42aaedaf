#pragma once
// What a screen needs of the host context block, typed: its texts, the department name in
// UTF-8, the payroll and personnel connections. The block stays the binary contract; this
// is the screens' view of it for one call of the entry.
#include <cstdint>
#include <string>

#include "common/compark.h"

namespace db {
class Attachment;
}

namespace qz {

class Connection;
class Tdm;
class TDMK;

// The block's data module; throws std::logic_error when the block has none.
Tdm& dataModuleOf(const compark& context);

class ScreenContext {
 public:
  explicit ScreenContext(compark& block) : block_(&block) {}

  compark& block() const { return *block_; }
  compark* operator->() const { return block_; }

  Tdm& dm() const { return dataModuleOf(*block_); }
  Connection& payroll() const;
  db::Attachment& payrollAttachment() const;
  // The personnel module, or null when the host has none.
  TDMK* personnelModule() const;
  // The personnel database, or null when it is not connected.
  db::Attachment* personnelAttachment() const;

  // A text of the block's registry by handle ("" for none).
  std::string text(uint32_t handle) const;
  std::string userName() const { return text(block_->userName); }
  // The block keeps the department name in Windows-1251; these speak UTF-8.
  std::string deptName() const;
  void setDeptName(const std::string& utf8);

 private:
  compark* block_;
};

}  // namespace qz
