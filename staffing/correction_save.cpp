#include "staffing/correction_save.h"

#include <cstring>
#include <exception>
#include <string>

#include "data/connection.h"
#include "data/tdmk.h"
#include "data/unit_of_work.h"
#include "personnel/personnel_store.h"
#include "records/fields.h"
#include "staffing/link_store.h"
#include "staffing/position_store.h"
#include "staffing/staffing_list.h"

namespace qz::staffing {
namespace {

constexpr char kSaveFailed[] = "Ошибка сохранения записи";
constexpr char kNoFreeNumber[] = "Ошибка поиска свободного номера должности";
constexpr char kPersonnelFailed[] = "Ошибка записи";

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

void saveCorrection(Connection& payroll, CorrectionSave& save) {
  Position rec;
  int w = save.w;
  try {
    // Each attempt starts from what the form handed over; one whose drawn number another user
    // took is undone whole and drawn again.
    redrawing([&] {
      rec = save.record;
      w = save.w;
      unitOfWork(payroll, kSaveFailed, [&](db::Attachment& att, db::Transaction& tx) {
        if (save.m1 == 0 && save.m2 == 1 && rec.fd != save.entry.fd) w = 2;
        PositionKey where = save.entry.key();
        if (w == 1 || w == 2) {
          PositionKey key{rec.owner, rec.pr, 0, 0, 0, dateOfDayNumber(rec.fd)};
          if (rec.kp != 0) {
            key.ns = rec.ns;
            key.z = rec.z;
          }
          if (w == 1) {
            // The department's turn first: two clerks of one department never draw one number.
            lockPositionNumbers(att, tx, rec.owner);
            key.nkd = findFreePositionNumber(att, tx, rec.owner, rec.pr, rec.kd);
            if (key.nkd == 0) throw Failure(kSaveFailed, {}, kNoFreeNumber);
            insertDrawnRow(att, tx, key);
          } else {
            key.nkd = save.entry.nkd;
            insertRow(att, tx, key);
          }
          rec.arh = 0;  // a new row is never one removed in the journal, whatever it was copied from
          rec.kdht = drawStaffingUnit(att, tx, key);
          rec.nkd = static_cast<uint8_t>(key.nkd);
          rec.ns = static_cast<uint8_t>(key.ns);
          rec.z = static_cast<uint8_t>(key.z);
          where = key;
        }
        updateRow(att, tx, where, rec, save.fdv, save.utch);
        rec.fdv = save.fdv;

        // The links of the place are written anew, one per version; only the newest version stays
        // current.
        for (const Position& version : relinkPlace(att, tx, rec.key(), false))
          if (version.fd == rec.fd) rec.arh = version.arh;

        if (rec.kp == 0) writeAllowances(att, tx, rec.key(), save.allowances);
      });
    });
  } catch (const Failure&) { throw; } catch (const std::exception& e) {
    // A number still taken after the last attempt, or a failure outside the database.
    throw Failure(kSaveFailed, {}, e.what());
  }
  save.record = rec;
  save.w = w;
}

void pushToPersonnel(TDMK& personnel, const Position& record) {
  try {
    TransactionGuard guard(personnel.dbKdr);
    db::Transaction& tx = guard.tx();
    db::Attachment& att = guard.attachment();
    const int32_t id = personnel::personnelId(record.kp);
    const auto people = personnel::personnelRecords(att, tx, {id});
    const int64_t unsd = people.count(id) ? people.at(id).unsd : 0;
    if (unsd != 0) {
      const auto a = qz::personnel::readAssignment(att, tx, unsd);
      if (a && (a->kat != record.kat || a->ksrz != record.opl || a->kut != record.ut)) {
        if (a->kdht != 0) qz::personnel::setUnitTerms(att, tx, a->kdht, record.kat, record.ut);
        qz::personnel::setAssignmentTerms(att, tx, unsd, record.kat, record.ut, record.opl);
      }
    }
    guard.commit();
  } catch (const db::Error& e) { throw Failure(kPersonnelFailed, e); } catch (const std::exception& e) {
    throw Failure(kPersonnelFailed, {}, e.what());
  }
}

}  // namespace qz::staffing
