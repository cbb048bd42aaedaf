/*
 * Builds the test databases once per process as templates, either schema only or with a demo
 * enterprise for each distinct set of demo options, and copies the template files into a fresh
 * folder for each TestDatabases. Templates live in a function-local static behind a mutex, and
 * their folders are removed when the process ends. Each TestDatabases opens an attachment per kind
 * only on first use. The free helpers run one statement in a committed transaction of their own,
 * and statementPlan prepares a statement only to read the plan Firebird picks.
 */
#include "tests/support/test_databases.h"

#include <firebird/Interface.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

namespace qztest {
namespace {

// The order matches slot(): Payroll 0, System 1, Personnel 2.
constexpr schema::DatabaseKind kKinds[] = {schema::DatabaseKind::Payroll, schema::DatabaseKind::System,
                                           schema::DatabaseKind::Personnel};

// Gives each kind's index in atts_[3]. The throw is reached only for a value outside the three
// named ones.
std::size_t slot(schema::DatabaseKind kind) {
  switch (kind) {
    case schema::DatabaseKind::Payroll:
      return 0;
    case schema::DatabaseKind::System:
      return 1;
    case schema::DatabaseKind::Personnel:
      return 2;
  }
  throw std::invalid_argument("unknown database kind");
}

using DemoKey = std::tuple<int, uint32_t, std::string, int32_t>;
// Option sets equal in these four fields share one demo template.
DemoKey keyOf(const schema::DemoOptions& o) {
  return {o.employees, o.seed, o.userName, o.referenceDate.days};
}

// Templates of this process: built on first use, removed when the process ends.
class Templates {
 public:
  // The folder is stored in schema_ only after all three databases exist. If creation throws, the
  // local TempDir removes the partial folder and the next call starts over.
  const fs::path& schemaOnly() {
    std::lock_guard lock(mutex_);
    if (!schema_) {
      auto dir = std::make_unique<TempDir>("qz_template");
      for (auto kind : kKinds) {
        db::ConnectParams p;
        p.location = schema::databasePath(dir->path().string(), kind);
        auto att = db::Attachment::create(p);
        schema::createSchema(*att, kind);
      }
      schema_ = std::move(dir);
    }
    return schema_->path();
  }

  // operator[] adds an empty entry for a new key, and it stays empty if the build throws, so a
  // later call retries.
  fs::path demo(const schema::DemoOptions& options) {
    std::lock_guard lock(mutex_);
    auto& dir = demos_[keyOf(options)];
    if (!dir) {
      auto made = std::make_unique<TempDir>("qz_template_demo");
      const auto target = made->path() / "db";
      // The "db" subfolder of a new TempDir cannot exist yet, so any result but Created means the
      // folder was not fresh.
      if (schema::initDemoDatabases(target.string(), options) != schema::InitResult::Created) {
        throw std::logic_error("a fresh template folder already held databases");
      }
      dir = std::move(made);
    }
    return dir->path() / "db";
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<TempDir> schema_;
  std::map<DemoKey, std::unique_ptr<TempDir>> demos_;
};

// Function-local static: built on the first call and destroyed at exit, which removes every
// template folder through TempDir's destructor.
Templates& templates() {
  static Templates t;
  return t;
}

}  // namespace

// The salt keeps processes sharing the temporary directory apart, and the counter keeps objects of
// one process apart. create_directories returns false when the folder already exists, so the loop
// moves on: "qz_db_<salt>_7" taken, then "_8" is tried.
TempDir::TempDir(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / (std::string(prefix) + "_" + std::to_string(salt) + "_" + std::to_string(++counter));
    if (fs::create_directories(path_)) break;
  }
}

// The error_code overload keeps the destructor from throwing when something cannot be removed.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

schema::DemoOptions defaultDemoOptions() {
  schema::DemoOptions o;
  o.userName = "TESTUSER";
  return o;
}

// Content::Demo uses defaultDemoOptions(), so it shares its template with
// TestDatabases(defaultDemoOptions()).
TestDatabases::TestDatabases(Content content) : dir_("qz_db") {
  copyFrom(content == Content::Demo ? templates().demo(defaultDemoOptions()) : templates().schemaOnly());
}

TestDatabases::TestDatabases(const schema::DemoOptions& demo) : dir_("qz_db") {
  copyFrom(templates().demo(demo));
}

TestDatabases::~TestDatabases() {
  detachAll();
}

void TestDatabases::copyFrom(const fs::path& templateDir) {
  // copy_file throws if the target exists; dir_ is new, so nothing is there.
  for (auto kind : kKinds) { fs::copy_file(schema::databasePath(templateDir.string(), kind), path(kind)); }
}

std::string TestDatabases::path(schema::DatabaseKind kind) const {
  return schema::databasePath(dir_.path().string(), kind);
}

db::ConnectParams TestDatabases::params(schema::DatabaseKind kind) const {
  db::ConnectParams p;
  p.location = path(kind);
  return p;
}

// Later calls return the same attachment until detachAll resets the slot.
db::Attachment& TestDatabases::attachment(schema::DatabaseKind kind) {
  auto& att = atts_[slot(kind)];
  if (!att) att = db::Attachment::open(params(kind));
  return *att;
}

void TestDatabases::detachAll() {
  for (auto& att : atts_) att.reset();
}

// Named parameters are turned into the statement text Firebird accepts. It is prepared in dialect
// 3 with the legacy plan requested and never executed. The transaction is not committed.
std::string statementPlan(db::Attachment& att, std::string_view sql) {
  using namespace Firebird;
  ThrowStatusWrapper status(fb_get_master_interface()->getStatus());
  db::Transaction tx(att);
  const auto parsed = db::parseNamedParameters(sql);
  IStatement* st = nullptr;
  std::string plan;
  try {
    st = att.raw()->prepare(&status, tx.raw(), 0, parsed.sql.c_str(), 3, IStatement::PREPARE_PREFETCH_LEGACY_PLAN);
    // getPlan may return null, which leaves the plan empty.
    if (const char* text = st->getPlan(&status, false)) plan = text;
    st->free(&status);
  } catch (const FbException& e) {
    if (st) st->release();
    status.dispose();
    char buf[1024];
    // The formatted status is cut to the 1023 characters the buffer holds.
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    throw std::runtime_error(std::string("plan of a statement: ") + buf);
  }
  status.dispose();
  return plan;
}

// Date 46357 with time 0.5 gives the kSessionStart of the header; the other address parts and the
// port are fixed in the statement.
void insertSessionRow(db::Attachment& system, int ip4) {
  db::Transaction tx(system);
  system
      .prepare(
          "insert into QZSESSIONS (STDATE, STTIME, IP1, IP2, IP3, IP4, PORT, LCALL) "
          "values (:D, :T, 10, 0, 5, :IP4, 3050, '')")
      .set("D", db::Date{46357})
      .set("T", db::Timestamp{0.5})
      .set("IP4", ip4)
      .execute(tx);
  tx.commit();
}

void exec(db::Attachment& att, const std::string& sql, const db::Statement::Params& params) {
  db::Transaction tx(att);
  att.prepare(sql).setAll(params).execute(tx);
  tx.commit();
}

std::vector<db::Value> firstRow(db::Attachment& att, const std::string& sql, const db::Statement::Params& params) {
  db::Transaction tx(att);
  auto row = att.prepare(sql).setAll(params).fetchOne(tx);
  tx.commit();
  // A select with no row gives an empty vector, as it does for a row with no columns.
  return row.value_or(std::vector<db::Value>{});
}

std::vector<std::vector<db::Value>> allRows(db::Attachment& att, const std::string& sql,
                                            const db::Statement::Params& params) {
  db::Transaction tx(att);
  std::vector<std::vector<db::Value>> rows;
  auto& st = att.prepare(sql).setAll(params);
  // Each value is copied out of the cursor before next() moves it on.
  for (auto c = st.open(tx); c.next();) {
    auto& row = rows.emplace_back();
    for (std::size_t i = 0; i < c.columnCount(); ++i) row.push_back(c[i]);
  }
  tx.commit();
  return rows;
}

}  // namespace qztest
