/*
 * Reads and writes allowance rows of OTZNAD for staffing positions and account lines, inside the
 * caller's attachment and transaction. The loaders turn rows into Allowance, AllowanceShare or
 * VersionAllowance. writeAllowances edits the loaded set of one position version through a Dataset
 * and marks the older rows of the same allowance as history. The line functions work directly
 * through prepared statements on rows with NS = 0. The line functions translate the PRC column to
 * and from kAllowanceAmount and kAllowancePercent, while loadAllowances copies it as it is stored.
 */
#include "staffing/allowance_store.h"

#include <string>

#include "db/dataset.h"
#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

std::vector<AllowanceShare> readShares(db::Statement& st, db::Transaction& tx) {
  std::vector<AllowanceShare> out;
  // Column 0 is taken as the kind and column 1 as the value.
  for (auto c = st.open(tx); c.next();) out.push_back({static_cast<int>(c[0].toInt()), c[1].toDouble()});
  return out;
}

// The allowances of one line are the NS = 0 rows matching its unit, KP, NKD, KD and date.
constexpr char kLineAllowances[] =
    "select KOD, KNU, PRC, SUMMA from OTZNAD where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 "
    "and Z = :PKD and FD = :PDTO order by KOD, KNU";
constexpr char kRemoveLineAllowance[] =
    "delete from OTZNAD where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 and Z = :PKD and FD = :PDTO "
    "and KOD = :PKOD and KNU = :PKNU";
// A row with the same eight key fields is updated, otherwise one is inserted; either way PRH is
// written as 0.
constexpr char kPutLineAllowance[] =
    "update or insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
    "values (:PUNSD, :PKP, :PNKD, 0, :PKD, :PDTO, :PKOD, :PKNU, :PPRC, :PSUMMA, 0) "
    "matching (OWNER, PR, NKD, NS, Z, FD, KOD, KNU)";
// Moves every allowance of the line from date PDTO to PNEW in one statement.
constexpr char kMoveLineAllowances[] =
    "update OTZNAD set FD = :PNEW where OWNER = :PUNSD and PR = :PKP and NKD = :PNKD and NS = 0 and Z = :PKD "
    "and FD = :PDTO";
// For the staged rows of round RND that have an old date and LINPLACE 0, copies their NS = 0
// allowances to the new unit NEWUNSD under date PNEW. The cast gives the parameter in the select
// list a type.
constexpr char kCarryStagedLineAllowances[] =
    "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) "
    "select s.NEWUNSD, n.PR, n.NKD, n.NS, n.Z, cast(:PNEW as date), n.KOD, n.KNU, n.PRC, n.SUMMA, n.PRH "
    "from IXAPPLY s join OTZNAD n on n.OWNER = s.LUNSD and n.PR = s.KP and n.NKD = s.NKD and n.NS = 0 and "
    "n.Z = s.KD and n.FD = s.LDTO where s.RND = :RND and s.LDTO is not null and s.LINPLACE = 0";

// The five parameters every line statement shares; the callers append the rest.
db::Statement::Params lineParams(const LineAllowanceKey& l) {
  return {{"PUNSD", l.unsd}, {"PKP", l.kp}, {"PNKD", l.nkd}, {"PKD", l.kd}, {"PDTO", l.dto}};
}

}  // namespace

std::vector<Allowance> loadAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version) {
  std::vector<Allowance> out;
  // Each OTZNAD row of the version becomes one Allowance, with KOD, KNU and PRC narrowed to bytes.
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

std::vector<VersionAllowance> staffingAllowances(db::Attachment& att, db::Transaction& tx, int32_t owner,
                                                 db::Date upTo) {
  // An owner of 0 reads every owner's allowances; any other owner adds a filter on n.OWNER.
  auto& st = owner != 0 ? att.prepare(std::string(sql::kStaffingAllowances) + " and n.OWNER = :POWNER")
                        : att.prepare(sql::kStaffingAllowances);
  st.setAll(owner != 0 ? db::Statement::Params{{"PFD", upTo}, {"POWNER", owner}}
                       : db::Statement::Params{{"PFD", upTo}});
  std::vector<VersionAllowance> out;
  for (auto c = st.open(tx); c.next();) {
    VersionAllowance& v = out.emplace_back();
    // Columns 0 to 5 form the version key, and columns 6 to 9 the allowance.
    v.version = {static_cast<int32_t>(c[0].toInt()), static_cast<int32_t>(c[1].toInt()),
                 static_cast<int32_t>(c[2].toInt()), static_cast<int32_t>(c[3].toInt()),
                 static_cast<int32_t>(c[4].toInt()), c[5].toDate()};
    v.allowance.kod = static_cast<uint8_t>(c[6].toInt());
    v.allowance.knu = static_cast<uint8_t>(c[7].toInt());
    v.allowance.kind = static_cast<uint8_t>(c[8].toInt());
    v.allowance.value = c[9].toDouble();
  }
  return out;
}

void writeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version,
                     const std::vector<Allowance>& allowances) {
  // Nothing to write means the dataset is never opened.
  if (allowances.empty()) return;
  db::Dataset nad(att, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU"});
  nad.open(tx, sql::kPlaceAllowances, keyParams(version));
  for (const Allowance& a : allowances) {
    // The filter left by the previous allowance is cleared so locate searches every row of the
    // version.
    nad.setFilter("");
    const std::vector<db::Value> key{version.owner, version.pr, version.nkd, version.ns,
                                     version.z,     version.fd, int{a.kod},  int{a.knu}};
    // An existing row of the same eight key fields is edited in place; otherwise a new row is
    // appended with its key filled in.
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
    // PRH takes the allowance's deleted flag.
    nad.setField("PRH", int{a.deleted});
    nad.post(tx);

    // Rows come by date, the one just written last: it keeps its flag, the older ones are history.
    nad.setFilter("[KOD]=" + std::to_string(a.kod) + " AND [KNU]=" + std::to_string(a.knu));
    // Every row but the last of the filtered set is visited: with 3 rows, i = 2 moves to row 1 and
    // i = 1 moves to row 0, while row 2 is left as posted.
    for (std::size_t i = nad.size(); i-- > 1;) {
      nad.moveTo(i - 1);
      // Rows already marked as history are skipped, so they are not posted again.
      if (nad.field("PRH").toInt() == 1) continue;
      nad.edit();
      nad.setField("PRH", 1);
      nad.post(tx);
    }
  }
  // The dataset is left unfiltered after the last allowance.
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
  // Only the kind and the value of each month allowance are kept.
  for (const Allowance& a : accountAllowances(att, tx, kp, month)) shares.push_back({a.kind, a.value});
  return shares;
}

std::vector<Allowance> lineAllowances(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line) {
  std::vector<Allowance> items;
  for (auto c = att.prepare(kLineAllowances).setAll(lineParams(line)).open(tx); c.next();) {
    Allowance a;
    a.kod = static_cast<uint8_t>(c[0].toInt());
    a.knu = static_cast<uint8_t>(c[1].toInt());
    // PRC 1 means an amount and any other value a percent; putLineAllowance writes the reverse
    // mapping.
    a.kind = c[2].toInt() == 1 ? kAllowanceAmount : kAllowancePercent;
    a.value = c[3].toDouble();
    items.push_back(a);
  }
  return items;
}

void removeLineAllowance(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, int kod, int knu) {
  auto params = lineParams(line);
  // The allowance's KOD and KNU narrow the delete to one row of the line.
  params.insert(params.end(), {{"PKOD", kod}, {"PKNU", knu}});
  att.prepare(kRemoveLineAllowance).setAll(params).execute(tx);
}

void putLineAllowance(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, const Allowance& a) {
  auto params = lineParams(line);
  params.insert(
      params.end(),
      {{"PKOD", int{a.kod}}, {"PKNU", int{a.knu}}, {"PPRC", a.kind == kAllowanceAmount ? 1 : 0}, {"PSUMMA", a.value}});
  att.prepare(kPutLineAllowance).setAll(params).execute(tx);
}

int64_t moveLineAllowances(db::Attachment& att, db::Transaction& tx, const LineAllowanceKey& line, db::Date dto) {
  auto params = lineParams(line);
  // The new date goes in PNEW, while PDTO keeps selecting the rows to move.
  params.emplace_back("PNEW", dto);
  return att.prepare(kMoveLineAllowances).setAll(params).execute(tx);
}

int64_t carryStagedLineAllowances(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date dto) {
  return att.prepare(kCarryStagedLineAllowances).setAll({{"RND", round}, {"PNEW", dto}}).execute(tx);
}

}  // namespace qz::staffing
