#pragma once
// Fresh embedded Firebird databases for tests: payroll, system and personnel made from the
// schema, optionally with the demo enterprise, in a temporary folder of their own.
//
// Creating a database takes a while, so each kind of content is built once per test process
// as a template and copied for every TestDatabases object.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "schema/schema.h"

namespace qztest {

// A new folder under the system's temporary directory, removed with its content.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qz_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

enum class Content { Schema, Demo };

// The demo the Content::Demo databases hold: DemoOptions' defaults with the user "TESTUSER".
schema::DemoOptions defaultDemoOptions();

class TestDatabases {
 public:
  explicit TestDatabases(Content content = Content::Schema);
  // Demo databases made with other options (templates are kept per distinct options).
  explicit TestDatabases(const schema::DemoOptions& demo);
  // Detaches what it opened and removes the folder.
  ~TestDatabases();
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string path(schema::DatabaseKind kind) const;
  db::ConnectParams params(schema::DatabaseKind kind) const;

  // An attachment of the test's own, opened on first use and kept until detachAll().
  db::Attachment& attachment(schema::DatabaseKind kind);
  db::Attachment& payroll() { return attachment(schema::DatabaseKind::Payroll); }
  db::Attachment& system() { return attachment(schema::DatabaseKind::System); }
  db::Attachment& personnel() { return attachment(schema::DatabaseKind::Personnel); }
  void detachAll();

 private:
  void copyFrom(const std::filesystem::path& templateDir);
  TempDir dir_;
  std::unique_ptr<db::Attachment> atts_[3];
};

// One statement in a transaction of its own, committed.
void exec(db::Attachment& att, const std::string& sql, const db::Statement::Params& params = {});
// The first row of a select in a transaction of its own; empty when there is none.
std::vector<db::Value> firstRow(db::Attachment& att, const std::string& sql, const db::Statement::Params& params = {});
// Every row of a select in a transaction of its own.
std::vector<std::vector<db::Value>> allRows(db::Attachment& att, const std::string& sql,
                                            const db::Statement::Params& params = {});

// The plan Firebird chooses for a select ("PLAN (...)"); :NAME parameters are allowed.
std::string statementPlan(db::Attachment& att, std::string_view sql);

// A session row as the host registers it: started 1 December 2026 at 12:00 from 10.0.5.<ip4>,
// port 3050, no call marked yet.
inline constexpr double kSessionStart = 46357.5;
void insertSessionRow(db::Attachment& system, int ip4);

}  // namespace qztest
