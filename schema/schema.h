#pragma once
// DDL of the three databases (payroll, system, personnel) and the deterministic demo data.
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace schema {

enum class DatabaseKind { Payroll, System, Personnel };

inline constexpr const char* kPayrollFile = "payroll.fdb";
inline constexpr const char* kSystemFile = "system.fdb";
inline constexpr const char* kPersonnelFile = "personnel.fdb";

// The session table of the system database; at run time its name comes from configuration.
inline constexpr const char* kSessionTable = "QZSESSIONS";

const char* fileName(DatabaseKind kind);
// dir joined with the database's file name.
std::string databasePath(const std::string& dir, DatabaseKind kind);

// The statements of a database's DDL, in order, without their terminating ';'.
std::vector<std::string> ddlStatements(DatabaseKind kind);

// Creates every table, index and generator of the database. Tables and generators are
// committed before the indexes, so the whole schema is usable when this returns.
void createSchema(db::Attachment& att, DatabaseKind kind);

struct DemoOptions {
  int employees = 300;
  uint32_t seed = 20261201;
  std::string userName;  // gets a ZPCLIENTS row when not empty
  db::Date referenceDate = db::Date::fromYmd(2026, 12, 1);
};

// The largest demo: employee and department codes must stay within 16 bits.
inline constexpr int kMaxDemoEmployees = 40000;

// Fills freshly created databases with the demo enterprise; each database is written in
// one transaction. The same options give the same data.
void generateDemo(db::Attachment& payroll, db::Attachment& system, db::Attachment& personnel,
                  const DemoOptions& options);

enum class InitResult { Created, AlreadyExists };

// Creates the three databases with schema and demo data in dir (made when missing), unless
// all three exist already. Throws when only some of them exist. The files are built under
// temporary names and renamed only when all three are complete; on failure nothing is left.
InitResult initDemoDatabases(const std::string& dir, const DemoOptions& options);

}  // namespace schema
