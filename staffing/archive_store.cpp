/*
 * Creates the cumulative archive table OTZHTRZ on demand and moves whole positions, meaning every
 * OTZHTR row of one OWNER, PR and NKD, into it. ensureArchiveTable has to run before the moves,
 * with each DDL statement committed on its own. archiveCandidates lists positions with one select
 * against the cut-off from archiveCutOff. movePosition then re-reads each position under lock and
 * re-checks it with qualifiesForArchive, which applies the same rule in code, before copying and
 * deleting inside one transaction. A lock conflict becomes Busy; any other database error
 * propagates.
 */
#include "staffing/archive_store.h"

#include <optional>
#include <string>

#include "db/error.h"
#include "staffing/position_record.h"
#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

// Its columns are those of kInsertArchiveRow; the move binds only the selected columns the insert
// has a parameter for.
constexpr char kCreateArchiveTable[] =
    "CREATE TABLE OTZHTRZ (\n"
    "    OWNER     INTEGER NOT NULL,\n"
    "    PR        SMALLINT NOT NULL,\n"
    "    NKD       SMALLINT NOT NULL,\n"
    "    NS        SMALLINT NOT NULL,\n"
    "    Z         SMALLINT NOT NULL,\n"
    "    FD        DATE NOT NULL,\n"
    "    KD        INTEGER,\n"
    "    KAT       SMALLINT,\n"
    "    STV       DOUBLE PRECISION,\n"
    "    OKL       DOUBLE PRECISION,\n"
    "    OKL1      DOUBLE PRECISION,\n"
    "    UT        SMALLINT,\n"
    "    RR        SMALLINT,\n"
    "    VD        SMALLINT,\n"
    "    IFF       SMALLINT,\n"
    "    FDV       DATE,\n"
    "    FDU       DATE,\n"
    "    RZ        SMALLINT,\n"
    "    KP        INTEGER,\n"
    "    HR        SMALLINT,\n"
    "    ARH       SMALLINT,\n"
    "    VID       SMALLINT,\n"
    "    YY        SMALLINT,\n"
    "    NP        VARCHAR(10),\n"
    "    VR        SMALLINT,\n"
    "    KSD       SMALLINT,\n"
    "    NN        SMALLINT,\n"
    "    KDHT      INTEGER,\n"
    "    COMMENTS  VARCHAR(71),\n"
    "    COTZ      SMALLINT,\n"
    "    KPVZ      SMALLINT,\n"
    "    CHZ       SMALLINT,\n"
    "    VZZ       SMALLINT,\n"
    "    OPL       SMALLINT,\n"
    "    SVHT      SMALLINT,\n"
    "    UTCH      VARCHAR(300),\n"
    "    PRIM      VARCHAR(300),\n"
    "    KZU       SMALLINT,\n"
    "    KURC      SMALLINT\n"
    ")";
// Kept apart from the create statement so that a table left without its key can be given the key
// later.
constexpr char kAddArchiveKey[] = "ALTER TABLE OTZHTRZ ADD PRIMARY KEY (OWNER, PR, NKD, NS, Z, FD);";
constexpr const char* kArchiveGrants[] = {
    "GRANT ALL ON OTZHTRZ TO ADM_QZ WITH GRANT OPTION;",
    "GRANT SELECT, REFERENCES ON OTZHTRZ TO USR0_KDR WITH GRANT OPTION;",
    "GRANT ALL ON OTZHTRZ TO USR_KDR WITH GRANT OPTION;",
};

// One transaction per statement: a grant failing afterwards cannot undo the table or its key.
void runDdl(db::Attachment& att, const char* statement) {
  db::Transaction tx(att);
  att.executeImmediate(tx, statement);
  tx.commit();
}

// The parameters of the two locked selects of a position.
db::Statement::Params positionParams(const ArchivePosition& p) {
  return {{"POWNER", p.owner}, {"PPR", p.pr}, {"PNKD", p.nkd}};
}

}  // namespace

// Any period date in 2024 gives 1 January 2022; rows dated before it count as unused.
db::Date archiveCutOff(double periodDate) {
  int y = 0, m = 0, d = 0;
  dateOfTDateTime(periodDate).toYmd(y, m, d);
  return db::Date::fromYmd(y - 2, 1, 1);
}

// Looks for a primary key constraint on OTZHTRZ in RDB$RELATION_CONSTRAINTS.
bool archiveKeyExists(db::Attachment& att) {
  db::Transaction tx(att);
  const bool found = att.prepare(sql::kSelectArchiveKey).fetchOne(tx).has_value();
  tx.commit();
  return found;
}

void ensureArchiveTable(db::Attachment& att) {
  // For an existing table, only a missing key is added; the grants are not run again.
  if (att.tableExists("OTZHTRZ")) {
    if (!archiveKeyExists(att)) runDdl(att, kAddArchiveKey);
    return;
  }
  runDdl(att, kCreateArchiveTable);
  runDdl(att, kAddArchiveKey);
  for (const char* grant : kArchiveGrants) {
    try {
      runDdl(att, grant);
    } catch (const db::Error&) {
      // The archive works without it: these users exist only on the enterprise's server.
    }
  }
}

std::vector<ArchivePosition> archiveCandidates(db::Attachment& att, db::Date cutOff) {
  std::vector<ArchivePosition> out;
  db::Transaction tx(att);
  // The same cut-off is bound twice, once for each subquery's max(FD).
  auto c = att.prepare(sql::kSelectArchiveCandidates).setAll({{"PFD", cutOff}, {"PFD1", cutOff}}).open(tx);
  const int owner = c.columnIndex("OWNER"), pr = c.columnIndex("PR"), nkd = c.columnIndex("NKD");
  while (c.next()) {
    out.push_back({static_cast<int32_t>(c[owner].toInt()), static_cast<int32_t>(c[pr].toInt()),
                   static_cast<int32_t>(c[nkd].toInt())});
  }
  tx.commit();
  return out;
}

// Walks the rows once. Any row with a non-null ARH of 0 rejects at once. Otherwise it keeps the
// newest FD of header rows (NS 0) and of place rows apart, and notes a header with non-null ARH
// and KDHT null or 0. Example: header 2021-05-01, place 2021-12-31 and cut-off 2022-01-01 give
// true; no rows, or no place row, give false, as the select's null max does.
bool qualifiesForArchive(const std::vector<db::Column>& columns, const std::vector<std::vector<db::Value>>& rows,
                         db::Date cutOff) {
  const auto index = [&columns](const char* name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].name == name) return i;
    // A column name absent from the select is a usage error, not a false result.
    throw db::UsageError(std::string("no column ") + name);
  };
  const std::size_t ns = index("NS"), arh = index("ARH"), kdht = index("KDHT"), fd = index("FD");
  bool archivedHeader = false;
  std::optional<db::Date> newestPlace, newestHeader;
  for (const auto& row : rows) {
    if (!row[arh].isNull() && row[arh].toInt() == 0) return false;
    const db::Date date = row[fd].toDate();
    auto& newest = row[ns].toInt() == 0 ? newestHeader : newestPlace;
    if (!newest || *newest < date) newest = date;
    if (row[ns].toInt() == 0 && !row[arh].isNull() && (row[kdht].isNull() || row[kdht].toInt() == 0))
      archivedHeader = true;
  }
  return archivedHeader && newestPlace && *newestPlace < cutOff && newestHeader && *newestHeader < cutOff;
}

MoveOutcome movePosition(db::Attachment& att, const ArchivePosition& position, db::Date cutOff) {
  db::Transaction tx(att);  // rolled back when it ends uncommitted
  try {
    std::vector<std::vector<db::Value>> rows;
    std::vector<db::Column> columns;
    auto c = att.prepare(sql::kSelectPositionRows).setAll(positionParams(position)).open(tx);
    columns = c.columns();
    while (c.next()) rows.push_back(c.row());
    std::vector<db::Value> units;
    for (auto u = att.prepare(sql::kSelectPositionUnits).setAll(positionParams(position)).open(tx); u.next();)
      units.push_back(u[0]);
    // A position changed or already moved since the listing is left alone: returning without
    // commit only rolls back and releases the locks taken above.
    if (!qualifiesForArchive(columns, rows, cutOff)) return {MoveResult::NoLongerCandidate, 0};

    db::Statement& insert = att.prepare(sql::kInsertArchiveRow);
    const auto column = [&columns](const char* name) {
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
      throw db::UsageError(std::string("no column ") + name);
    };
    const std::size_t owner = column("OWNER"), pr = column("PR"), nkd = column("NKD"), ns = column("NS"),
                      z = column("Z"), fd = column("FD");
    for (const auto& row : rows) {
      // Every row binds by column name, so the insert does not depend on the order of the select's
      // columns.
      insert.clearParameters();
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (insert.hasParameter(columns[i].name)) insert.set(columns[i].name, row[i]);
      insert.execute(tx);
      // Exactly the row copied, by its full key: a row another user adds meanwhile stays.
      const auto whole = [&row](std::size_t i) { return static_cast<int32_t>(row[i].toInt()); };
      deleteVersion(att, tx, {whole(owner), whole(pr), whole(nkd), whole(ns), whole(z), row[fd].toDate()});
    }
    // The staffing units read under lock are deleted by their KDHT, inside the same transaction as
    // the rows.
    for (const db::Value& kdht : units) deleteStaffingUnit(att, tx, static_cast<int32_t>(kdht.toInt()));
    tx.commit();
    return {MoveResult::Moved, static_cast<int>(rows.size())};
  } catch (const db::Error& e) {
    // Only a lock conflict turns into Busy; the transaction's destructor rolls back whatever was
    // already copied or deleted.
    if (!e.isLockConflict()) throw;
    return {MoveResult::Busy, 0};
  }
}

}  // namespace qz::staffing
