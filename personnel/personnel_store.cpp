/*
 * Reads and updates personnel records (KDRKPN, KDRT2OB, KDRT2DVG, KDRHTR) in a personnel database
 * attachment and caller transaction. personnelRecords resolves IDKBU numbers in one lookup over
 * their distinct values, and personnelFlags reduces its result to one flag per requested number.
 * The remaining functions read or write one assignment (by UNSD) or one unit (by KDHT) each.
 */
#include "personnel/personnel_store.h"

#include <algorithm>
#include <set>
#include <string>

#include "data/chunked_lookup.h"

namespace qz::personnel {
namespace {

const std::string& personnelSql() {
  // Built once on first call.
  static const std::string sql = inList(
      "select k.IDKBU, k.KP, k.UNSD, o.PSTS from KDRKPN k left join KDRT2OB o on o.KP = k.KP where k.IDKBU in (");
  return sql;
}
constexpr char kSelectAssignment[] = "select KAT, KSRZ, KUT, KDHT, OKL from KDRT2DVG where UNSD = :UNSD";
constexpr char kUpdateUnitTerms[] = "update KDRHTR set CATEG = :KAT, KUT = :KUT where KDHT = :KDHT";
constexpr char kUpdateAssignmentTerms[] =
    "update KDRT2DVG set CATEG = :KAT, KAT = :KAT, KUT = :KUT, KSRZ = :KSRZ where UNSD = :UNSD";
constexpr char kUpdateUnitRate[] = "update KDRHTR set OKL = :OKL, RZ = :RZ where KDHT = :KDHT";
constexpr char kUpdateAssignmentRate[] = "update KDRT2DVG set OKL = :OKL where UNSD = :UNSD";

int64_t intOrZero(const db::Value& v) {
  return v.isNull() ? 0 : v.toInt();
}

}  // namespace

int32_t personnelId(uint16_t kp) {
  // Swaps the two bytes of the 16-bit value: 0x1234 (4660) gives 0x3412 (13330).
  return static_cast<int32_t>(((kp & 0xFFu) << 8) | (kp >> 8));
}

std::unordered_map<int32_t, PersonnelRecord> personnelRecords(db::Attachment& personnel, db::Transaction& tx,
                                                              const std::vector<int32_t>& idkbu) {
  std::unordered_map<int32_t, PersonnelRecord> found;
  // Duplicate ids are looked up once; the set also sorts them.
  const std::set<int32_t> distinct(idkbu.begin(), idkbu.end());
  lookup(personnel, tx, personnelSql(), std::vector<int32_t>(distinct.begin(), distinct.end()),
         [&found](const db::Cursor& c) {
           const PersonnelRecord person{c[1].toInt(), c[2].toInt(), c[3].toInt()};
           auto [it, inserted] = found.try_emplace(static_cast<int32_t>(c[0].toInt()), person);
           // When several KDRKPN rows share an IDKBU, the one with the smallest KP is kept; among
           // equal KP the first row read stays.
           if (!inserted && person.kp < it->second.kp) it->second = person;
         });
  return found;
}

std::unordered_map<int32_t, uint8_t> personnelFlags(db::Attachment& personnel, db::Transaction& tx,
                                                    const std::vector<int32_t>& idkbu) {
  const auto found = personnelRecords(personnel, tx, idkbu);
  std::unordered_map<int32_t, uint8_t> flags;
  for (const int32_t id : idkbu) {
    const auto it = found.find(id);
    // Flag 1 marks an id with no record, an UNSD of 0 or a PSTS of 1; every requested id gets an
    // entry, even when not found.
    flags[id] = it == found.end() || it->second.unsd == 0 || it->second.psts == 1 ? 1 : 0;
  }
  return flags;
}

std::optional<Assignment> readAssignment(db::Attachment& personnel, db::Transaction& tx, int64_t unsd) {
  const auto row = personnel.prepare(kSelectAssignment).setAll({{"UNSD", unsd}}).fetchOne(tx);
  if (!row) return std::nullopt;
  const auto& r = *row;
  // The first four columns read NULL as 0, in select order; OKL is left unset when NULL rather
  // than read as 0.
  Assignment a{intOrZero(r[0]), intOrZero(r[1]), intOrZero(r[2]), intOrZero(r[3]), std::nullopt};
  if (!r[4].isNull()) a.okl = r[4].toDouble();
  return a;
}

void setUnitTerms(db::Attachment& personnel, db::Transaction& tx, int64_t kdht, int kat, int kut) {
  // Affected-row counts are discarded here and in the setters below, so a key matching no row
  // changes nothing and is not reported.
  personnel.prepare(kUpdateUnitTerms).setAll({{"KAT", kat}, {"KUT", kut}, {"KDHT", kdht}}).execute(tx);
}

void setAssignmentTerms(db::Attachment& personnel, db::Transaction& tx, int64_t unsd, int kat, int kut, int ksrz) {
  // The one category value is written to both CATEG and KAT.
  personnel.prepare(kUpdateAssignmentTerms)
      .setAll({{"KAT", kat}, {"KUT", kut}, {"KSRZ", ksrz}, {"UNSD", unsd}})
      .execute(tx);
}

void setUnitRate(db::Attachment& personnel, db::Transaction& tx, int64_t kdht, double okl, int rz) {
  personnel.prepare(kUpdateUnitRate).setAll({{"OKL", okl}, {"RZ", rz}, {"KDHT", kdht}}).execute(tx);
}

void setAssignmentRate(db::Attachment& personnel, db::Transaction& tx, int64_t unsd, double okl) {
  personnel.prepare(kUpdateAssignmentRate).setAll({{"OKL", okl}, {"UNSD", unsd}}).execute(tx);
}

}  // namespace qz::personnel
