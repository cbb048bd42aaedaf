/*
 * Reads of the department tree, code books, tariff grid and a freeze row, plus one update, each as
 * a fixed prepared statement with named parameters run in the caller's transaction. firstValue
 * serves the single-column name lookups keyed by `:K`. listBook indexes its query table by the
 * ListBook enumerator.
 */
#include "arrangement/reference_store.h"

#include <cstdio>
#include <iterator>

#include "codes/code_books.h"
#include "data/chunked_lookup.h"

namespace qz::arrangement {
namespace {

// Each candidate department h walks up its OWNER chain three levels (h1..h3); `KP <> parent` stops
// a self-owned row from matching itself. For a chain A→B→C→D→E and PKP A, A, B, C and D qualify,
// but E does not.
constexpr char kDepartmentsBelowSql[] =
    "select h.KP from OTZKPN h "
    "left join OTZKPN h1 on h1.KP = h.OWNER and h1.TN = 0 and h1.KP <> h.KP "
    "left join OTZKPN h2 on h2.KP = h1.OWNER and h2.TN = 0 and h2.KP <> h1.KP "
    "left join OTZKPN h3 on h3.KP = h2.OWNER and h3.TN = 0 and h3.KP <> h2.KP "
    "where h.TN = 0 and exists (select 1 from OTZNKP n where n.KP = h.KP and n.KP <> 0) "
    "and (h.KP = :PKP or h1.KP = :PKP or h2.KP = :PKP or h3.KP = :PKP)";
constexpr char kParentSql[] = "select OWNER from OTZKPN where KP = :PKP and TN = 0";
constexpr char kTsNameSql[] = "select N from OTZTS where K = :K";
constexpr char kMstNameSql[] = "select N from OTZMSTN where MST = :K";
constexpr char kNoteNameSql[] = "select N from OTZPRDL where KOD = :K";
constexpr char kGridRowSql[] = "select max(NN) from OTZITRS where OPL = :OPL and VD = :VD and PRI = 2 and OKL01 > 1";
// The entries must follow the ListBook enumerator order; the static_assert checks only their
// count.
constexpr const char* kListBookSql[] = {"select D, N from ZPKD",  "select D, K from OTZTAB", "select K, N from OTZVD",
                                        "select K, N from ZPKAT", "select K, N from OTZRR",  "select K, N from ZPKOP"};
static_assert(std::size(kListBookSql) == static_cast<std::size_t>(ListBook::Count));
constexpr char kFrozenSql[] = "select * from otzish where fd=:fd and pr=:pr";
constexpr char kClearAbolishedSql[] = "update OTZRUC2 set PRZ = 0 where KP = :PKP";

// Binds only `:K`, so it suits only queries whose parameter has that name; no row gives none.
std::optional<db::Value> firstValue(db::Attachment& att, db::Transaction& tx, const char* sql, int32_t code) {
  const auto row = att.prepare(sql).setAll({{"K", code}}).fetchOne(tx);
  if (!row) return std::nullopt;
  return (*row)[0];
}

}  // namespace

std::vector<int32_t> departmentsBelow(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  std::vector<int32_t> out;
  for (auto c = att.prepare(kDepartmentsBelowSql).setAll({{"PKP", kp}}).open(tx); c.next();)
    out.push_back(static_cast<int32_t>(c[0].toInt()));
  return out;
}

int32_t parentDepartment(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  const auto parent = att.prepare(kParentSql).setAll({{"PKP", kp}}).fetchOne(tx);
  // A missing department row or a null OWNER both give 0.
  return static_cast<int32_t>(parent && !(*parent)[0].isNull() ? (*parent)[0].toInt() : 0);
}

std::string nodeName(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  if (kp == 0) return {};
  const auto node = codes::readNode(att, tx, kp);
  return node ? node->sname : std::string();
}

std::unordered_map<int32_t, EmployeeName> employeeNames(db::Attachment& att, db::Transaction& tx,
                                                        const std::vector<int32_t>& kps) {
  static const std::string sql = inList("select KP, SNAME, FNAME, TN from OTZKPN where KP in (");
  std::unordered_map<int32_t, EmployeeName> names;
  lookup(att, tx, sql, kps, [&](const db::Cursor& c) {
    const std::string full = c[2].toText();
    // An empty FNAME falls back to SNAME; a KP returned twice keeps the last row.
    names[static_cast<int32_t>(c[0].toInt())] = {full.empty() ? c[1].toText() : full,
                                                 static_cast<int32_t>(c[3].toInt())};
  });
  return names;
}

std::string bookName(db::Attachment& att, db::Transaction& tx, ReferenceBook book, int32_t code) {
  switch (book) {
    case ReferenceBook::Positions:
      return codes::codeName(att, tx, codes::CodeBook::Titles, code);
    case ReferenceBook::Categories:
      return codes::codeName(att, tx, codes::CodeBook::Categories, code);
    case ReferenceBook::PaySystems:
      return codes::codeName(att, tx, codes::CodeBook::PaySystems, code);
    case ReferenceBook::TariffScales:
      // A missing row turns into a default db::Value, whose text is returned.
      return firstValue(att, tx, kTsNameSql, code).value_or(db::Value()).toText();
    case ReferenceBook::Ranks:
      return firstValue(att, tx, kMstNameSql, code).value_or(db::Value()).toText();
  }
  return {};
}

std::unordered_map<int64_t, std::string> listBook(db::Attachment& att, db::Transaction& tx, ListBook book) {
  std::unordered_map<int64_t, std::string> names;
  // Column 0 is the code; a repeated code keeps the last name read.
  for (auto c = att.prepare(kListBookSql[static_cast<int>(book)]).open(tx); c.next();)
    names[c[0].toInt()] = c[1].toText();
  return names;
}

std::optional<std::string> noteName(db::Attachment& att, db::Transaction& tx, int32_t code) {
  const auto name = firstValue(att, tx, kNoteNameSql, code);
  if (!name) return std::nullopt;
  return name->toText();
}

std::optional<double> gridSalary(db::Attachment& att, db::Transaction& tx, int32_t opl, int32_t vd, int32_t rz) {
  // Grades are limited to 1..20 because they select the columns OKL01..OKL20.
  if (opl == 0 || rz < 1 || rz > 20) return std::nullopt;
  const auto nn = att.prepare(kGridRowSql).setAll({{"OPL", opl}, {"VD", vd}}).fetchOne(tx);
  // max() always yields one row, null when no current row of the scale has OKL01 above 1.
  if (!nn || (*nn)[0].isNull()) return std::nullopt;
  char column[8];
  // A column name can't be a bound parameter, so the grade is formatted into the SQL text, e.g. rz
  // 7 gives OKL07; six characters fit the buffer.
  std::snprintf(column, sizeof column, "OKL%02d", static_cast<int>(rz));
  const auto value = att.prepare(std::string("select ") + column +
                                 " from OTZITRS where NN = :NN and OPL = :OPL and VD = :VD and PRI = 2")
                         .setAll({{"NN", (*nn)[0]}, {"OPL", opl}, {"VD", vd}})
                         .fetchOne(tx);
  // A null value or one below 1 counts as no grid salary.
  if (!value || (*value)[0].isNull() || (*value)[0].toDouble() < 1) return std::nullopt;
  return (*value)[0].toDouble();
}

bool arrangementFrozen(db::Attachment& att, db::Transaction& tx) {
  // Only whether a matching row exists matters; its columns are not read.
  return att.prepare(kFrozenSql).setAll({{"FD", db::Date::fromYmd(2013, 11, 2)}, {"PR", 4}}).fetchOne(tx).has_value();
}

void clearDepartmentAbolished(db::Attachment& att, db::Transaction& tx, int32_t kp) {
  // Resets PRZ on every OTZRUC2 row of the department; none matching is not an error.
  att.prepare(kClearAbolishedSql).setAll({{"PKP", kp}}).execute(tx);
}

}  // namespace qz::arrangement
