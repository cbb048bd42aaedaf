#pragma once
// One writer per database that gets demo rows; the system database gets none (the host
// registers its sessions itself). Each writer fills its database in one transaction and
// goes on drawing from the builder's random stream: payroll first, then personnel.
#include "db/database.h"
#include "schema/demo_enterprise.h"
#include "schema/schema.h"

namespace schema::detail {

void writePayroll(db::Attachment& att, const Enterprise& enterprise, const DemoOptions& options, Random& rnd);
void writePersonnel(db::Attachment& att, const Enterprise& enterprise, Random& rnd);

}  // namespace schema::detail
