#pragma once
// A host context block on a test's databases, as a host hands it to the module: the payroll data
// module, the personnel module when asked for, a record-file environment and the sibling modules'
// folder (QZ_SIBLINGS_DIR when the test defines it).
#include <cstring>

#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "fam/fam.h"
#include "support/test_databases.h"

namespace qztest {

struct TestHost {
  TestHost(TestDatabases& dbs, db::Date workDate, int32_t deptCode, bool personnel = true) {
    dm.ADOConnection.attach(db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll)));
    dm.ADOConnectionSys.attach(db::Attachment::open(dbs.params(schema::DatabaseKind::System)));
    block.registry = &registry;
    block.dm = registry.addDataModule(&dm);
    if (personnel) {
      dmk.dbKdr.attach(db::Attachment::open(dbs.params(schema::DatabaseKind::Personnel)));
      block.DMK = registry.addPersonnelModule(&dmk);
    }
    block.famEnv = fam::createEnvironment();
#ifdef QZ_SIBLINGS_DIR
    std::strcpy(block.moduleDir, QZ_SIBLINGS_DIR);
#endif
    block.workDate = workDate.days;
    block.actualDate = workDate.days;
    block.deptCode = deptCode;
  }
  ~TestHost() {
    fam::destroyEnvironment(block.famEnv);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  db::Attachment& payroll() {
    return dm.ADOConnection.attachment();
  }
  // The screens' view of the block.
  qz::ScreenContext context() {
    return qz::ScreenContext(block);
  }

  qz::HandleRegistry registry;
  qz::Tdm dm;
  qz::TDMK dmk;
  qz::compark block{};
};

}  // namespace qztest
