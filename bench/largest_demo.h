#pragma once
// The whole largest demo enterprise (40,000 employees; the environment variable `countVariable`
// sets another count) made fresh, its payroll database attached, at the demo's reference date.
#include <cstdlib>
#include <memory>

#include "db/database.h"
#include "schema/schema.h"
#include "support/test_databases.h"

namespace qzbench {

struct LargestDemo {
  qztest::TestDatabases dbs;
  std::unique_ptr<db::Attachment> att;
  db::Date date;

  static schema::DemoOptions options(const char* countVariable) {
    auto o = qztest::defaultDemoOptions();
    o.employees = schema::kMaxDemoEmployees;
    if (const char* n = std::getenv(countVariable)) o.employees = std::atoi(n);
    return o;
  }
  explicit LargestDemo(const char* countVariable)
      : dbs(options(countVariable)), date(options(countVariable).referenceDate) {
    dbs.detachAll();
    att = db::Attachment::open(dbs.params(schema::DatabaseKind::Payroll));
  }
};

}  // namespace qzbench
