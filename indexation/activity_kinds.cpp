/*
 * Checks the activity-kind reference that indexation lists rely on: the upper kinds 101-104 in
 * OTZVD and, for every lower kind, a level row in OTZVDI. When kind 101 is missing, it adds the
 * upper kinds and their OTZVDI rows in one transaction, then still returns a message asking the
 * clerk to fill the reference. Otherwise it reports the lowest kind below 101 that no OTZVDI row
 * names. An empty result means the reference is usable; database errors come back as the returned
 * text.
 */
#include "indexation/activity_kinds.h"

#include "common/failure.h"
#include "data/connection.h"
#include "db/database.h"

namespace qz::indexation {

namespace {

// Only kind 101 decides whether anything is added; 102-104 are not looked for on their own.
constexpr char kSelectMainKind[] = "select K from OTZVD where K = 101";
// Added only where missing: the enterprise's own rows of the reference stay as they are.
constexpr char kAddUpperLevel[] =
    "insert into OTZVDI (K1, K2) select cast(:K as smallint), 255 from RDB$DATABASE "
    "where not exists (select 1 from OTZVDI i where i.K1 = :K and i.K2 = 255)";
// RDB$DATABASE has one row, so each execution inserts at most one row, and none when the kind
// already exists.
constexpr char kAddUpperKind[] =
    "insert into OTZVD (K, N) select cast(:K as smallint), cast(:N as varchar(60)) from RDB$DATABASE "
    "where not exists (select 1 from OTZVD v where v.K = :K)";
// "first 1 ... order by v.K" reports the lowest such code. A kind named as either K1 or K2 counts
// as placed.
constexpr char kSelectKindWithoutLevel[] =
    "select first 1 v.K, v.N from OTZVD v where v.K < 101 and not exists "
    "(select 1 from OTZVDI i where i.K1 = v.K or i.K2 = v.K) order by v.K";

struct UpperKind {
  int k;
  const char* name;
};
constexpr UpperKind kUpperKinds[] = {
    {101, "Основное произв-во"}, {102, "Вспомог. произв-во"}, {103, "Непром. сфера"}, {104, "Прочие"}};

}  // namespace

std::string checkActivityKinds(Connection& payroll) try {
  TransactionGuard guard(payroll);
  db::Attachment& att = guard.attachment();
  if (!att.prepare(kSelectMainKind).fetchOne(guard.tx())) {
    // step names the group of inserts that was running, so the message tells which table's write
    // failed. It is moved forward before the OTZVD inserts.
    const char* step = "Ошибка сохранения данных в KDRVDI.";
    try {
      auto& level = att.prepare(kAddUpperLevel);
      // One prepared statement is run four times, once per upper kind, with only K changing.
      for (const auto& kind : kUpperKinds) level.setAll({{"K", kind.k}}).execute(guard.tx());
      step = "Ошибка сохранения данных в OTZVD.";
      auto& upper = att.prepare(kAddUpperKind);
      for (const auto& kind : kUpperKinds) upper.setAll({{"K", kind.k}, {"N", kind.name}}).execute(guard.tx());
      guard.commit();
    } catch (const db::Error& e) {
      // Returning before commit() leaves the guard to roll back, so no half of the added rows
      // remains.
      return std::string(step) + "\n" + failureText(e);  // the guard rolls back
    }
    // This message is returned even after a successful commit, because the enterprise's own kinds
    // still have to be placed under the new upper kinds.
    return "Вам необходимо заполнить многоуровневый справочник видов деятельности";
  }
  if (const auto kind = att.prepare(kSelectKindWithoutLevel).fetchOne(guard.tx())) {
    return "Вам необходимо разнести по уровням вид деятельности : " + std::to_string((*kind)[0].toInt()) + " " +
           (*kind)[1].toText();
  }
  // Empty: kind 101 exists and every kind below 101 appears in OTZVDI.
  return {};
} catch (const db::Error& e) { return failureText(e); }

}  // namespace qz::indexation
