#include "staffing/allowance_store.h"

#include <string>

#include "db/dataset.h"
#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

std::vector<AllowanceShare> readShares(db::Statement& st, db::Transaction& tx) {
  std::vector<AllowanceShare> out;
  for (auto c = st.open(tx); c.next();) out.push_back({static_cast<int>(c[0].toInt()), c[1].toDouble()});
  return out;
}

}  // namespace

std::vector<Allowance> loadAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version) {
  std::vector<Allowance> out;
  auto rows = att.prepare(sql::kVersionAllowances).setAll(keyParams(version)).open(tx);
  while (rows.next()) {
    Allowance a;
    a.kod = static_cast<uint8_t>(rows["KOD"].toInt());
    a.knu = static_cast<uint8_t>(rows["KNU"].toInt());
    a.kind = static_cast<uint8_t>(rows["PRC"].toInt());
    a.value = rows["SUMMA"].toDouble();
    out.push_back(a);
  }
  return out;
}

void writeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version,
                     const std::vector<Allowance>& allowances) {
  if (allowances.empty()) return;
  db::Dataset nad(att, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU"});
  nad.open(tx, sql::kPlaceAllowances, keyParams(version));
  for (const Allowance& a : allowances) {
    nad.setFilter("");
    const std::vector<db::Value> key{version.owner, version.pr, version.nkd, version.ns,
                                     version.z,     version.fd, int{a.kod},  int{a.knu}};
    if (nad.locate("OWNER;PR;NKD;NS;Z;FD;KOD;KNU", key)) {
      nad.edit();
    } else {
      nad.append();
      nad.setField("OWNER", version.owner);
      nad.setField("PR", version.pr);
      nad.setField("NKD", version.nkd);
      nad.setField("NS", version.ns);
      nad.setField("Z", version.z);
      nad.setField("FD", version.fd);
      nad.setField("KOD", int{a.kod});
      nad.setField("KNU", int{a.knu});
    }
    nad.setField("PRC", int{a.kind});
    nad.setField("SUMMA", a.value);
    nad.setField("PRH", int{a.deleted});
    nad.post(tx);

    // Rows come by date, the one just written last: it keeps its flag, the older ones are history.
    nad.setFilter("[KOD]=" + std::to_string(a.kod) + " AND [KNU]=" + std::to_string(a.knu));
    for (std::size_t i = nad.size(); i-- > 1;) {
      nad.moveTo(i - 1);
      if (nad.field("PRH").toInt() == 1) continue;
      nad.edit();
      nad.setField("PRH", 1);
      nad.post(tx);
    }
  }
  nad.setFilter("");
}

std::vector<AllowanceShare> placeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& place) {
  auto& st = att.prepare(sql::kCurrentPlaceAllowances);
  st.setAll({{"POWNER", place.owner}, {"PPR", place.pr}, {"PNKD", place.nkd}, {"PNS", place.ns}, {"PZ", place.z}});
  return readShares(st, tx);
}

std::vector<Allowance> accountAllowances(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date month) {
  auto& st = att.prepare(sql::kMonthAllowances);
  st.setAll({{"PKP", kp}, {"PFD", month}});
  std::vector<Allowance> out;
  for (auto c = st.open(tx); c.next();)
    out.push_back({static_cast<uint8_t>(c[0].toInt()), static_cast<uint8_t>(c[1].toInt()),
                   static_cast<uint8_t>(c[2].toInt()), c[3].toDouble(), 0});
  return out;
}

std::vector<AllowanceShare> monthAllowances(db::Attachment& att, db::Transaction& tx, int32_t kp, db::Date month) {
  std::vector<AllowanceShare> shares;
  for (const Allowance& a : accountAllowances(att, tx, kp, month)) shares.push_back({a.kind, a.value});
  return shares;
}

}  // namespace qz::staffing
