#include "staffing/link_store.h"

#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

// A row as the links need it: the full key and account, not the packed record's 16 bits.
struct LinkedRow {
  Position position;
  PositionKey key;
  int32_t kp = 0;
};

std::vector<LinkedRow> readRows(db::Attachment& att, db::Transaction& tx, const PositionKey& place, int32_t kp) {
  auto& st = att.prepare(sql::kSelectLinkedRows);
  st.setAll({{"PKPHT", kp == 0 ? 1 : 0},
             {"POWNER", place.owner},
             {"PPR", place.pr},
             {"PNKD", place.nkd},
             {"PNS", place.ns},
             {"PZ", place.z},
             {"PKPKP", kp == 0 ? 0 : 1},
             {"PKP", kp}});
  std::vector<LinkedRow> rows;
  auto cursor = st.open(tx);
  const PositionColumns columns(cursor);
  const auto at = [&](const char* name) -> const db::Value& { return cursor[name]; };
  while (cursor.next()) {
    LinkedRow r;
    r.position = columns.read(cursor);
    r.key = {static_cast<int32_t>(at("OWNER").toInt()), static_cast<int32_t>(at("PR").toInt()),
             static_cast<int32_t>(at("NKD").toInt()),   static_cast<int32_t>(at("NS").toInt()),
             static_cast<int32_t>(at("Z").toInt()),     at("FD").toDate()};
    r.kp = static_cast<int32_t>(at("KP").toInt());
    rows.push_back(std::move(r));
  }
  return rows;
}

// Walks from the latest row back: the latest version not removed in the journal is current,
// earlier current ones become history. Removed versions keep their mark.
void renewFlags(db::Attachment& att, db::Transaction& tx, std::vector<LinkedRow>& rows) {
  bool currentFound = false;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const uint8_t arh = rows[i].position.arh;
    if (arh == kRemovedInJournal || (currentFound && arh != 0)) continue;
    const int next = currentFound ? 1 : 0;
    currentFound = true;
    if (next == arh) continue;
    setArh(att, tx, rows[i].key, next);
    rows[i].position.arh = static_cast<uint8_t>(next);
  }
}

void rewrite(db::Attachment& att, db::Transaction& tx, std::vector<LinkedRow>& rows, bool keepFlags) {
  if (!keepFlags) renewFlags(att, tx, rows);
  auto& insert = att.prepare(sql::kInsertLink);
  // A vacant version is held by nobody: it gets no link.
  for (std::size_t i = rows.size(); i-- > 0;)
    if (rows[i].kp != 0) insert.setAll(keyParams(rows[i].key)).set("PKP", rows[i].kp).execute(tx);
}

}  // namespace

std::vector<Position> relinkPlace(db::Attachment& att, db::Transaction& tx, const PositionKey& place, bool keepFlags) {
  att.prepare(sql::kDeletePlaceLinks)
      .setAll({{"POWNER", place.owner}, {"PPR", place.pr}, {"PNKD", place.nkd}, {"PNS", place.ns}, {"PZ", place.z}})
      .execute(tx);
  std::vector<LinkedRow> rows = readRows(att, tx, place, 0);
  rewrite(att, tx, rows, keepFlags);
  std::vector<Position> versions;
  for (const LinkedRow& r : rows) versions.push_back(r.position);
  return versions;
}

void relinkAccount(db::Attachment& att, db::Transaction& tx, int32_t kp, bool keepFlags) {
  att.prepare(sql::kDeleteAccountLinks).set("PKP", kp).execute(tx);
  std::vector<LinkedRow> rows = readRows(att, tx, PositionKey{}, kp);
  rewrite(att, tx, rows, keepFlags);
}

int64_t linkStagedVersions(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date) {
  // Every column is the key: a link there already is updated to itself, as one written anew counts.
  static const char* const sql =
      "merge into OTZKPHT l using (select KP, OWNER, PR, NKD, NS, Z from IXAPPLY where RND = :RND and LINK = 1) s "
      "on l.KP = s.KP and l.FD = :FD and l.OWNER = s.OWNER and l.PR = s.PR and l.NKD = s.NKD and l.NS = s.NS and "
      "l.Z = s.Z when matched then update set l.KP = l.KP "
      "when not matched then insert (KP, OWNER, PR, NKD, NS, Z, FD) values (s.KP, s.OWNER, s.PR, s.NKD, s.NS, s.Z, "
      ":FD)";
  return att.prepare(sql).setAll({{"RND", round}, {"FD", date}}).execute(tx);
}

}  // namespace qz::staffing
