/*
 * Reads and writes staffing-table versions in OTZHTR inside the caller's transaction, each
 * function preparing one statement from the sql texts and binding its parameters by name. Readers
 * turn cursors into Position values through PositionColumns, which looks the columns up once per
 * cursor; placeParams and keyParams give the shared parameter names for a place without FD and for
 * one version. Numbers drawn for new rows go through insertDrawn and lockNumbering together with a
 * message naming the number. writeStagedVersions applies the rows staged in IXAPPLY through a
 * fixed sequence of merge and insert statements, built once from shared fragments.
 */
#include "staffing/position_store.h"

#include <algorithm>
#include <tuple>

#include "db/error.h"

namespace qz::staffing {
namespace {

// Every row the statement yields, in the statement's order.
std::vector<Position> readAll(db::Statement& st, db::Transaction& tx) {
  std::vector<Position> rows;
  auto cursor = st.open(tx);
  const PositionColumns columns(cursor);
  while (cursor.next()) rows.push_back(columns.read(cursor));
  return rows;
}

// A place is the key without FD, so these five parameters select all its versions; keyParams
// appends PFD to pin one version.
db::Statement::Params placeParams(const PositionKey& place) {
  return {{"POWNER", place.owner}, {"PPR", place.pr}, {"PNKD", place.nkd}, {"PNS", place.ns}, {"PZ", place.z}};
}

std::vector<TitledPosition> readTitled(db::Statement& st, db::Transaction& tx) {
  std::vector<TitledPosition> rows;
  auto cursor = st.open(tx);
  const PositionColumns columns(cursor);
  // The title column is read beside the position columns of the same row.
  const int title = cursor.columnIndex("DOLN");
  while (cursor.next()) rows.push_back({columns.read(cursor), cursor[static_cast<std::size_t>(title)].toText()});
  return rows;
}

int firstInt(db::Statement& st, db::Transaction& tx, int fallback) {
  const auto row = st.fetchOne(tx);
  // Falls back on no row, an empty row or NULL, as max over no rows gives; for the highest number,
  // a fallback of 0 makes an empty department start at 1.
  if (!row || row->empty() || (*row)[0].isNull()) return fallback;
  return static_cast<int>((*row)[0].toInt());
}

}  // namespace

db::Statement::Params keyParams(const PositionKey& key) {
  auto params = placeParams(key);
  params.emplace_back("PFD", key.fd);
  return params;
}

std::vector<Position> readDepartment(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  // The appended order groups the versions by place, oldest first within each.
  auto& st = att.prepare(std::string(sql::kSelectDepartment) + " order by k.OWNER, k.PR, k.NKD, k.NS, k.Z, k.FD");
  st.setAll({{"POWNER", owner}});
  return readAll(st, tx);
}

std::vector<PlaceGrouping> readPlaceGroupings(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  auto& st = att.prepare(
      "select PR, NKD, NS, KP, ARH, IFF, KAT from OTZHTR where OWNER = :POWNER order by OWNER, PR, NKD, NS, Z, FD");
  std::vector<PlaceGrouping> rows;
  for (auto c = st.setAll({{"POWNER", owner}}).open(tx); c.next();) {
    const auto at = [&c](std::size_t i) { return static_cast<int32_t>(c[i].toInt()); };
    // The values are taken by position, so the select list and this brace order must change
    // together: PR, NKD, NS, KP, ARH, IFF, KAT.
    rows.push_back({at(0), at(1), at(2), at(3), at(4), at(5), at(6)});
  }
  return rows;
}

std::vector<OwnedPosition> readPositions(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date upTo) {
  // A whole table is read faster in storage order and sorted here than walked along its key.
  auto& st = owner != 0 ? att.prepare(std::string(sql::kSelectVersionsUpTo) + " and k.OWNER = :POWNER")
                        : att.prepare(sql::kSelectVersionsUpTo);
  // Owner 0 reads every department, so the statement then has no POWNER to bind and gets PFD
  // alone.
  st.setAll(owner != 0 ? db::Statement::Params{{"PFD", upTo}, {"POWNER", owner}}
                       : db::Statement::Params{{"PFD", upTo}});
  std::vector<OwnedPosition> rows;
  auto cursor = st.open(tx);
  const PositionColumns columns(cursor);
  while (cursor.next()) rows.push_back({static_cast<int32_t>(cursor[0].toInt()), columns.read(cursor)});
  // Ascending by full owner, then PR, NKD, NS, Z and FD's day number; two versions of one place
  // dated by day numbers 60000 and 59000 come out 59000 first.
  std::sort(rows.begin(), rows.end(), [](const OwnedPosition& a, const OwnedPosition& b) {
    const Position &p = a.position, &q = b.position;
    return std::tie(a.owner, p.pr, p.nkd, p.ns, p.z, p.fd) < std::tie(b.owner, q.pr, q.nkd, q.ns, q.z, q.fd);
  });
  return rows;
}

std::vector<ListedRow> readList(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr) {
  std::vector<ListedRow> rows;
  auto c = att.prepare(sql::kSelectList).setAll({{"POWNER", owner}, {"PPR", pr}}).open(tx);
  const auto index = [&c](const char* name) { return static_cast<std::size_t>(c.columnIndex(name)); };
  // Column positions are looked up once before the loop rather than per row.
  const std::size_t iFd = index("FD"), iKp = index("P_KP"), iTn = index("P_TN"), iName = index("P_SNAME");
  const PositionColumns columns(c);
  while (c.next()) {
    ListedRow& r = rows.emplace_back();
    r.position = columns.read(c);
    // Taken apart from position.fd, which truncates: here a day number that does not fit becomes
    // 0.
    r.fd = optionalDayNumber(c[iFd]);
    // A NULL P_KP means no holder was found; the name and TN then keep their defaults.
    r.holderKnown = !c[iKp].isNull();
    if (r.holderKnown) {
      r.holderName = c[iName].toText();
      r.holderTn = static_cast<int32_t>(c[iTn].toInt());
    }
  }
  return rows;
}

std::optional<Position> readVersion(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  auto& st = att.prepare(sql::kSelectVersion);
  st.setAll(keyParams(key));
  auto rows = readAll(st, tx);
  // No row gives nullopt; if the key matched several, only the first is kept.
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::string readUtch(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  auto& st = att.prepare(sql::kSelectUtch);
  st.setAll(keyParams(key));
  const auto row = st.fetchOne(tx);
  // An empty string when the version has no row.
  return row ? row->at(0).toText() : std::string();
}

std::vector<Position> readHistory(db::Attachment& att, db::Transaction& tx, const PositionKey& place) {
  auto& st = att.prepare(sql::kSelectHistory);
  st.setAll(placeParams(place));
  return readAll(st, tx);
}

void deleteVersion(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  att.prepare(sql::kDeleteVersion).setAll(keyParams(key)).execute(tx);
}

void deleteStaffingUnit(db::Attachment& att, db::Transaction& tx, int32_t kdht) {
  att.prepare(sql::kDeleteUnit).set("PKDHT", kdht).execute(tx);
}

void insertRow(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  att.prepare(sql::kInsertRow).setAll(keyParams(key)).execute(tx);
}

void insertDrawnRow(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  // insertDrawn is given the insert and a message naming the position number.
  insertDrawn([&] { insertRow(att, tx, key); },
              "Номер должности " + std::to_string(key.nkd) + " занят другим пользователем. Повторите попытку позже.");
}

int32_t drawStaffingUnit(db::Attachment& att, db::Transaction& tx, const PositionKey& key) {
  const auto max = att.prepare(sql::kSelectMaxKdht).fetchOne(tx);
  // The next unit number is the highest plus one, or 1 when the highest is NULL, as on an empty
  // table; a highest of 41 gives 42.
  const int32_t kdht = max && !max->at(0).isNull() ? static_cast<int32_t>(max->at(0).toInt()) + 1 : 1;
  auto params = keyParams(key);
  params.emplace_back("PKDHT", kdht);
  insertDrawn(
      [&] { att.prepare(sql::kInsertUnit).setAll(params).execute(tx); },
      "Номер штатной единицы " + std::to_string(kdht) + " занят другим пользователем. Повторите попытку позже.");
  return kdht;
}

void updateRow(db::Attachment& att, db::Transaction& tx, const PositionKey& where, const Position& p, uint16_t fdv,
               const std::string& utch) {
  // The row is found by the old key in `where`; p's FD is bound separately as UPFD, and FDV comes
  // from the fdv argument, not from p.
  auto params = keyParams(where);
  const auto add = [&params](const char* name, const db::Value& v) { params.emplace_back(name, v); };
  add("UPFD", dateOfDayNumber(p.fd));
  add("UPKD", p.kd);
  add("UPKAT", p.kat);
  add("UPSTV", p.stv);
  add("UPOKL", p.okl);
  add("UPOKL1", p.okl1);
  add("UPUT", p.ut);
  add("UPRR", p.rr);
  add("UPVD", p.vd);
  add("UPIFF", p.iff);
  // Day number 0 binds NULL here and for FDU.
  add("UPFDV", dateValueOrNull(fdv));
  add("UPFDU", dateValueOrNull(p.fdu));
  add("UPRZ", p.rz);
  add("UPKP", p.kp);
  add("UPHR", p.hr);
  add("UPARH", p.arh);
  add("UPVID", p.vid);
  add("UPYY", p.yy);
  add("UPNP", p.np);
  add("UPVR", p.vr);
  add("UPKSD", p.ksd);
  add("UPNN", p.nn);
  add("UPKDHT", p.kdht);
  add("UPCOMMENTS", p.comments);
  add("UPOPL", p.opl);
  add("UPSVHT", p.svht);
  add("UPCOTZ", p.cotz);
  add("UPKPVZ", p.kpvz);
  add("UPCHZ", p.chz);
  add("UPVZZ", p.vzz);
  add("UPUTCH", utch);
  add("KZU", p.kzu);
  add("KURC", p.kurc);
  att.prepare(sql::kFullUpdate).setAll(params).execute(tx);
}

void setArchive(db::Attachment& att, db::Transaction& tx, const PositionKey& key, int arh, uint16_t fdu, double stv) {
  auto params = keyParams(key);
  params.emplace_back("PARH", arh);
  // FDU 0 binds NULL.
  params.emplace_back("PFDU", dateValueOrNull(fdu));
  params.emplace_back("PSTV", stv);
  att.prepare(sql::kSetArchive).setAll(params).execute(tx);
}

int64_t setArh(db::Attachment& att, db::Transaction& tx, const PositionKey& key, int arh) {
  // Returns the number of rows the update touched.
  return att.prepare(sql::kSetArh).setAll(keyParams(key)).set("PARH", arh).execute(tx);
}

std::vector<TitledPosition> readJournal(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr, int nkd,
                                        int ns) {
  auto& st = att.prepare(sql::kSelectJournal);
  st.setAll({{"PPR", pr}, {"POWNER", owner}, {"PNKD", nkd}, {"PNS", ns}});
  return readTitled(st, tx);
}

std::vector<TitledPosition> readSortable(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr) {
  auto& st = att.prepare(sql::kSelectSortable);
  st.setAll({{"PPR", pr}, {"POWNER", owner}});
  return readTitled(st, tx);
}

void writeOrder(db::Attachment& att, db::Transaction& tx, int32_t owner, const std::vector<PositionOrder>& order) {
  db::Statement& update = att.prepare(sql::kUpdateOrder);
  // The one prepared statement is rebound and run once per entry; its parameters carry no NS, Z or
  // FD.
  for (const PositionOrder& o : order)
    update.setAll({{"PNN", o.nn}, {"POWNER", owner}, {"PPR", o.pr}, {"PNKD", o.nkd}}).execute(tx);
}

void lockPositionNumbers(db::Attachment& att, db::Transaction& tx, int32_t owner) {
  // The lock is per department, the owner being bound as the statement's PKP.
  lockNumbering(att, tx, sql::kLockDepartment, {{"PKP", owner}},
                "Номера должностей подразделения " + std::to_string(owner) +
                    " выдаются другому пользователю. Повторите попытку позже.");
}

int findFreePositionNumber(db::Attachment& att, db::Transaction& tx, int owner, int pr, int kd) {
  const db::Statement::Params dept{{"POWNER", owner}, {"PPR", pr}};
  // The first choice is one above the highest number in the department, 1 when it has none.
  int nkd = firstInt(att.prepare(sql::kMaxNumber).setAll(dept), tx, 0) + 1;
  // Past the highest allowed number the search starts again from 1.
  if (nkd > kMaxPositionNumber) {
    nkd = 1;
    // When 1 is taken, a gap is sought: one above the number the gap query yields in its third
    // column, or 0 when it yields no row.
    if (firstInt(att.prepare(sql::kCountFirstNumber).setAll(dept), tx, 0) != 0) {
      const auto row = att.prepare(sql::kGapNumber).setAll(dept).fetchOne(tx);
      nkd = row ? static_cast<int>((*row)[2].toInt()) + 1 : 0;
    }
  }
  // With still no usable number, the number the archive query yields for this title is reused.
  if (nkd > kMaxPositionNumber || nkd == 0) {
    db::Statement::Params byTitle = dept;
    byTitle.emplace_back("PKD", kd);
    const auto row = att.prepare(sql::kArchivedNumber).setAll(byTitle).fetchOne(tx);
    nkd = row ? static_cast<int>((*row)[2].toInt()) : 0;
  }
  // 0 means no number could be found.
  return nkd > kMaxPositionNumber ? 0 : nkd;
}

namespace {

// The staged rows of the round that `filter` picks, with what the statements below join and write;
// onVersion joins each to its place's version dated `fd` (a column of the stage or the date).
std::string stagedVersionsOn(const char* filter) {
  // The filter picks the flag of one step and is appended after the round's condition.
  return std::string(
             "select OWNER, PR, NKD, NS, Z, HFD, HSETARH, HCLOSE, HCOPYARH, HSRC, NOKL, RZ from IXAPPLY where RND = "
             ":RND and ") +
         filter;
}
std::string onVersion(const char* fd) {
  return std::string("h.OWNER = s.OWNER and h.PR = s.PR and h.NKD = s.NKD and h.NS = s.NS and h.Z = s.Z and h.FD = ") +
         fd;
}
// A version replaced by the copy goes first.
const std::string kDeleteReplaced = "merge into OTZHTR h using (" + stagedVersionsOn("HREPL = 1") + ") s on " +
                                    onVersion(":FD") + " when matched then delete";
// The version dated by the stage's HFD gets ARH from HCLOSE.
const std::string kCloseStaged = "merge into OTZHTR h using (" + stagedVersionsOn("HCLOSE is not null") + ") s on " +
                                 onVersion("s.HFD") + " when matched then update set h.ARH = s.HCLOSE";
// Copies the version dated HSRC to a new version dated :FD, taking OKL and RZ from the stage, ARH
// from HCOPYARH and VID from :VID; every other column comes from the source.
const std::string kCopyStaged =
    "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, KD, KAT, STV, OKL, OKL1, UT, RR, VD, IFF, FDV, FDU, RZ, KP, HR, "
    "ARH, VID, YY, NP, VR, KSD, NN, KDHT, COMMENTS, COTZ, KPVZ, CHZ, VZZ, OPL, SVHT, UTCH, PRIM, KZU, KURC) "
    "select h.OWNER, h.PR, h.NKD, h.NS, h.Z, cast(:FD as date), h.KD, h.KAT, h.STV, s.NOKL, h.OKL1, h.UT, h.RR, h.VD, "
    "h.IFF, h.FDV, h.FDU, s.RZ, h.KP, h.HR, s.HCOPYARH, cast(:VID as smallint), h.YY, h.NP, h.VR, h.KSD, h.NN, "
    "h.KDHT, h.COMMENTS, h.COTZ, h.KPVZ, h.CHZ, h.VZZ, h.OPL, h.SVHT, h.UTCH, h.PRIM, h.KZU, h.KURC from (" +
    stagedVersionsOn("HCOPY = 1") + ") s join OTZHTR h on " + onVersion("s.HSRC");
// The version dated :FD gets the staged OKL, RZ and VID; a NULL HSETARH keeps its ARH.
const std::string kSetAtDateStaged = "merge into OTZHTR h using (" + stagedVersionsOn("HSET = 1") + ") s on " +
                                     onVersion(":FD") +
                                     " when matched then update set h.OKL = s.NOKL, h.RZ = s.RZ, h.VID = :VID, "
                                     "h.ARH = coalesce(s.HSETARH, h.ARH)";
// Only OKL and RZ change, on the version dated by the stage's HFD.
const std::string kSetVersionStaged = "merge into OTZHTR h using (" + stagedVersionsOn("HLATER = 1") + ") s on " +
                                      onVersion("s.HFD") + " when matched then update set h.OKL = s.NOKL, h.RZ = s.RZ";

}  // namespace

int64_t writeStagedVersions(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, int kind,
                            const std::vector<payroll::AppliedRow>& staged) {
  // One parameter set serves every step, bound through setAny because not every statement names
  // all three; kCloseStaged uses only RND.
  const db::Statement::Params params{{"RND", round}, {"FD", date}, {"VID", kind}};
  using Row = payroll::AppliedRow;
  using Needed = bool (*)(const Row&);
  // In this order: a version replaced goes before its copy is written, and is not counted.
  const struct {
    const std::string& text;
    Needed needed;
    bool counted;
  } steps[] = {{kDeleteReplaced, [](const Row& r) { return r.replace; }, false},
               {kCloseStaged, [](const Row& r) { return r.closeArh.has_value(); }, true},
               {kCopyStaged, [](const Row& r) { return r.copy; }, true},
               {kSetAtDateStaged, [](const Row& r) { return r.setAtDate; }, true},
               {kSetVersionStaged, [](const Row& r) { return r.setVersion; }, true}};
  int64_t written = 0;
  for (const auto& step : steps) {
    // A step no staged row needs is not run; with no replaced rows the delete is skipped.
    if (std::none_of(staged.begin(), staged.end(), step.needed)) continue;
    const int64_t n = att.prepare(step.text).setAny(params).execute(tx);
    // Deleted rows are left out of the count; the total sums the rows the other steps touched.
    if (step.counted) written += n;
  }
  return written;
}

}  // namespace qz::staffing
