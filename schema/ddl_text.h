#pragma once
// The DDL scripts as compiled-in texts (generated from the .sql files).

namespace schema::detail {

extern const char* const kPayrollSql;
extern const char* const kSystemSql;
extern const char* const kPersonnelSql;

}  // namespace schema::detail
