#include "staffing/correction_save.h"

#include <cstring>
#include <exception>
#include <string>

#include "data/connection.h"
#include "data/tdmk.h"
#include "db/dataset.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/position_store.h"

namespace qz::staffing {
namespace {

constexpr char kSaveFailed[] = "Ошибка сохранения записи";
constexpr char kNoFreeNumber[] = "Ошибка поиска свободного номера должности";
constexpr char kPersonnelFailed[] = "Ошибка записи";

namespace correction_sql {
constexpr char kMaxNumber[] = "select max(NKD) from OTZHTR where OWNER=:POWNER and PR=:PPR";
constexpr char kCountFirstNumber[] = "select count(NKD) from OTZHTR where OWNER=:POWNER and PR=:PPR and NKD=1";
// Numbers after which the next one has no position header.
constexpr char kGapNumber[] =
    "select distinct ht.owner, ht.pr, ht.nkd from otzhtr ht where ht.OWNER=:POWNER and ht.PR=:PPR and "
    "0=(select count(ht1.nkd) from otzhtr ht1 where ht1.owner=ht.owner and ht1.pr=ht.pr and ht1.nkd=ht.nkd+1 "
    "and ht1.ns=0) order by ht.owner, ht.pr, ht.nkd";
// Numbers of the job title whose headers are all archived.
constexpr char kArchivedNumber[] =
    "select distinct ht.owner, ht.pr, ht.nkd from otzhtr ht where ht.OWNER=:POWNER and ht.PR=:PPR and "
    "ht.kd=:PKD and 0=(select count(ht1.arh) from otzhtr ht1 where ht1.owner=ht.owner and ht1.pr=ht.pr and "
    "ht1.nkd=ht.nkd and ht1.ns=0 and ht1.arh=0 and ht1.kd=ht.kd) order by ht.owner, ht.pr, ht.nkd";

constexpr char kDeleteLinks[] =
    "delete from OTZKPHT where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and KP=:PKP";
constexpr char kInsertLink[] =
    "insert into OTZKPHT (KP, OWNER,PR,NKD,NS,Z,FD) values (:PKP,:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
constexpr char kSetArh[] =
    "update OTZHTR set ARH=:PARH where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD";

constexpr char kVersionAllowances[] =
    "select KOD, KNU, PRC, SUMMA from OTZNAD where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and "
    "Z=:PZ and FD=:PFD and PRH=0 order by KOD, KNU";
constexpr char kPlaceAllowances[] =
    "select * from OTZNAD where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD<=:PFD "
    "order by FD";

constexpr char kSelectPerson[] = "select KP,IDKBU,UNSD from KDRKPN where IDKBU=:PIDKBU";
constexpr char kSelectAssignment[] = "select KAT,KSRZ,KUT,KDHT from KDRT2DVG where UNSD=:PUNSD";
constexpr char kUpdateUnit[] = "update KDRHTR set CATEG=:PKAT, KUT=:PKUT where KDHT=:PKDHT";
constexpr char kUpdateAssignment[] =
    "update KDRT2DVG set CATEG=:PKAT, KAT=:PKAT, KUT=:PKUT, KSRZ=:PKSRZ where UNSD=:PUNSD";
}  // namespace correction_sql

// A step of the save that fails without a database error; its text goes under the save's message.
struct SaveAbandoned {
  const char* reason;
};

int firstInt(db::Statement& st, db::Transaction& tx, int fallback) {
  const auto row = st.fetchOne(tx);
  if (!row || row->empty() || (*row)[0].isNull()) return fallback;
  return static_cast<int>((*row)[0].toInt());
}

db::Statement::Params placeParams(const PositionKey& key) {
  return {{"POWNER", key.owner}, {"PPR", key.pr}, {"PNKD", key.nkd}, {"PNS", key.ns}, {"PZ", key.z}};
}

// The allowances of the new version: each work record inserted or updated at the version's date,
// and the older rows of the same type marked as history.
void writeAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version,
                     const std::vector<Allowance>& allowances) {
  if (allowances.empty()) return;
  db::Dataset nad(att, "OTZNAD", {"OWNER", "PR", "NKD", "NS", "Z", "FD", "KOD", "KNU"});
  nad.open(tx, correction_sql::kPlaceAllowances, keyParams(version));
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

void rollbackQuietly(Connection& c) {
  try {
    c.rollbackTrans();
  } catch (const std::exception&) {
    // The connection reports the original failure; a failed rollback has nothing to add.
  }
}

}  // namespace

void packAllowance(const Allowance& a, uint8_t* out) {
  std::memset(out, 0, kAllowanceRecordSize);
  out[0] = a.kod;
  out[1] = a.knu;
  out[2] = a.kind;
  bytes::storeLeDouble(out + 3, a.value);
  out[11] = a.deleted;
}

Allowance unpackAllowance(const uint8_t* in) {
  Allowance a;
  a.kod = in[0];
  a.knu = in[1];
  a.kind = in[2];
  a.value = bytes::loadLeDouble(in + 3);
  a.deleted = in[11];
  return a;
}

std::vector<Allowance> readAllowances(fam::Handle file) {
  std::vector<Allowance> out;
  uint8_t rec[kAllowanceRecordSize]{};
  while (fam::_fmrg(file, rec) == fam::kOk) out.push_back(unpackAllowance(rec));
  return out;
}

void writeAllowance(fam::Handle file, const Allowance& a) {
  uint8_t rec[kAllowanceRecordSize];
  packAllowance(a, rec);
  fam::_fmrw(file, rec);
}

std::vector<Allowance> loadAllowances(db::Attachment& att, db::Transaction& tx, const PositionKey& version) {
  std::vector<Allowance> out;
  auto rows = att.prepare(correction_sql::kVersionAllowances).setAll(keyParams(version)).open(tx);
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

int findFreePositionNumber(db::Attachment& att, db::Transaction& tx, int owner, int pr, int kd) {
  const db::Statement::Params dept{{"POWNER", owner}, {"PPR", pr}};
  int nkd = firstInt(att.prepare(correction_sql::kMaxNumber).setAll(dept), tx, 0) + 1;
  if (nkd > kMaxPositionNumber) {
    nkd = 1;
    if (firstInt(att.prepare(correction_sql::kCountFirstNumber).setAll(dept), tx, 0) != 0) {
      const auto row = att.prepare(correction_sql::kGapNumber).setAll(dept).fetchOne(tx);
      nkd = row ? static_cast<int>((*row)[2].toInt()) + 1 : 0;
    }
  }
  if (nkd > kMaxPositionNumber || nkd == 0) {
    db::Statement::Params byTitle = dept;
    byTitle.emplace_back("PKD", kd);
    const auto row = att.prepare(correction_sql::kArchivedNumber).setAll(byTitle).fetchOne(tx);
    nkd = row ? static_cast<int>((*row)[2].toInt()) : 0;
  }
  return nkd > kMaxPositionNumber ? 0 : nkd;
}

bool saveCorrection(Connection& payroll, CorrectionSave& save) {
  Position rec = save.record;
  int w = save.w;
  try {
    payroll.beginTrans();
    db::Transaction& tx = payroll.transaction();
    db::Attachment& att = payroll.attachment();

    if (save.m1 == 0 && save.m2 == 1 && rec.fd != save.entry.fd) w = 2;
    PositionKey where = save.entry.key();
    if (w == 1 || w == 2) {
      PositionKey key{rec.owner, rec.pr, 0, 0, 0, dateOfDayNumber(rec.fd)};
      if (rec.kp != 0) {
        key.ns = rec.ns;
        key.z = rec.z;
      }
      if (w == 1) {
        key.nkd = findFreePositionNumber(att, tx, rec.owner, rec.pr, rec.kd);
        if (key.nkd == 0) throw SaveAbandoned{kNoFreeNumber};
      } else {
        key.nkd = save.entry.nkd;
      }
      insertRow(att, tx, key);
      rec.kdht = drawStaffingUnit(att, tx, key);
      rec.nkd = static_cast<uint8_t>(key.nkd);
      rec.ns = static_cast<uint8_t>(key.ns);
      rec.z = static_cast<uint8_t>(key.z);
      where = key;
    }
    updateRow(att, tx, where, rec, save.fdv, save.utch);
    rec.fdv = save.fdv;

    // The employee's links to the place are written anew, one per version; only the newest
    // version stays current.
    const PositionKey place = rec.key();
    auto linkParams = placeParams(place);
    linkParams.emplace_back("PKP", int{rec.kp});
    att.prepare(correction_sql::kDeleteLinks).setAll(linkParams).execute(tx);
    auto& setArh = att.prepare(correction_sql::kSetArh);
    auto& insertLink = att.prepare(correction_sql::kInsertLink);
    const std::vector<Position> history = readHistory(att, tx, place);
    for (std::size_t i = history.size(); i-- > 0;) {
      const Position& version = history[i];
      int arh = version.arh;
      if (i + 1 == history.size())
        arh = 0;
      else if (arh == 0)
        arh = 1;
      if (arh != version.arh) {
        auto params = keyParams(version.key());
        params.emplace_back("PARH", arh);
        setArh.setAll(params).execute(tx);
      }
      if (version.fd == rec.fd) rec.arh = static_cast<uint8_t>(arh);
      auto params = keyParams(version.key());
      params.emplace_back("PKP", int{rec.kp});
      insertLink.setAll(params).execute(tx);
    }

    if (rec.kp == 0) writeAllowances(att, tx, rec.key(), save.allowances);
    payroll.commitTrans();
  } catch (const SaveAbandoned& e) {
    rollbackQuietly(payroll);
    ShowBox(1, nullptr, std::string(kSaveFailed) + "\n" + e.reason);
    return false;
  } catch (const std::exception& e) {
    rollbackQuietly(payroll);
    ShowBox(1, nullptr, std::string(kSaveFailed) + "\n" + e.what());
    return false;
  }
  save.record = rec;
  save.w = w;
  return true;
}

bool pushToPersonnel(TDMK& personnel, const Position& record) {
  Connection& kdr = personnel.dbKdr;
  try {
    if (!kdr.inTransaction()) kdr.beginTrans();
    db::Transaction& tx = kdr.transaction();
    db::Attachment& att = kdr.attachment();
    const auto person =
        att.prepare(correction_sql::kSelectPerson).setAll({{"PIDKBU", personnelId(record.kp)}}).fetchOne(tx);
    const int64_t unsd = person ? (*person)[2].toInt() : 0;
    if (unsd != 0) {
      const auto assignment = att.prepare(correction_sql::kSelectAssignment).setAll({{"PUNSD", unsd}}).fetchOne(tx);
      if (assignment) {
        const auto& a = *assignment;
        if (a[0].toInt() != record.kat || a[1].toInt() != record.opl || a[2].toInt() != record.ut) {
          if (a[3].toInt() != 0) {
            att.prepare(correction_sql::kUpdateUnit)
                .setAll({{"PKAT", int{record.kat}}, {"PKUT", int{record.ut}}, {"PKDHT", a[3].toInt()}})
                .execute(tx);
          }
          att.prepare(correction_sql::kUpdateAssignment)
              .setAll(
                  {{"PKAT", int{record.kat}}, {"PKUT", int{record.ut}}, {"PKSRZ", int{record.opl}}, {"PUNSD", unsd}})
              .execute(tx);
        }
      }
    }
    kdr.commitTrans();
  } catch (const std::exception& e) {
    rollbackQuietly(kdr);
    ShowBox(1, nullptr, std::string(kPersonnelFailed) + "\n" + e.what());
    return false;
  }
  return true;
}

}  // namespace qz::staffing
