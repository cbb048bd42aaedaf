/*
 * Keeps one service object alive across screens and uses it to rebuild the OTZKPHT link rows from
 * OTZHTR rows. The rows are chosen either for one place (OWNER, PR, NKD, NS, Z) or for one account
 * KP. RelinkPositions decides whether it owns the transaction and hands the work to relink. relink
 * deletes the old links, renews the ARH flags newest-first unless told to keep them, and inserts
 * one link per OTZHTR row. Everything goes through the payroll connection of the Tdm given at
 * creation, and qryHtrSrh carries the rows between these steps.
 */
#include "data/staff_service.h"

#include "data/tdm.h"

namespace qz {

TdtUOSRV020* dtUOSRV020 = nullptr;

TdtUOSRV020& CreateStaffService(Tdm& dm) {
  // Freeing first means a repeated create replaces the previous instance; references returned by
  // an earlier create no longer point at a live object.
  FreeStaffService();
  dtUOSRV020 = new TdtUOSRV020(dm);
  return *dtUOSRV020;
}

void FreeStaffService() {
  delete dtUOSRV020;
  dtUOSRV020 = nullptr;
}

TdtUOSRV020::TdtUOSRV020(Tdm& dm) : qryHtrSrh(dm.ADOConnection), qryTmpHS(dm.ADOConnection), dm_(&dm) {
  qryHtrSrh.setSql(kHtrSrhSql);
}

int TdtUOSRV020::RelinkPositions(int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp,
                                 int keepFlags, int ownTransaction) {
  Connection& conn = dm_->ADOConnection;
  // Without a transaction of the caller the whole rewrite still runs in one of its own.
  const bool own = ownTransaction == 1 || !conn.inTransaction();
  if (own) conn.beginTrans();
  try {
    relink(conn.transaction(), owner, pr, nkd, ns, z, kp, keepFlags != 0);
    // Commit and rollback happen only when this call owns the transaction; otherwise the caller's
    // transaction stays open and the error is rethrown for the caller to finish.
    if (own) conn.commitTrans();
  } catch (...) {
    if (own) conn.rollbackTrans();
    throw;
  }
  return 0;
}

void TdtUOSRV020::relink(db::Transaction& tx, int32_t owner, int16_t pr, int16_t nkd, int16_t ns, int16_t z, int32_t kp,
                         bool keepFlags) {
  db::Attachment& att = dm_->ADOConnection.attachment();

  // A place's links are rewritten whole, whoever held its versions: one link per version.
  if (kp == 0) {
    att.prepare("delete from OTZKPHT where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ")
        .set("POWNER", owner)
        .set("PPR", pr)
        .set("PNKD", nkd)
        .set("PNS", ns)
        .set("PZ", z)
        .execute(tx);
  } else {
    att.prepare("delete from OTZKPHT where KP=:PKP").set("PKP", kp).execute(tx);
  }

  // The PKPHT/PKPKP pair switches the query's OR branches: kp 0 sets them to 1/0 and selects the
  // place's versions, a non-zero kp sets 0/1 and selects the account's rows.
  const auto openRows = [&] {
    qryHtrSrh.setSql(kHtrSrhSql);
    qryHtrSrh.setParam("PKPHT", kp == 0 ? 1 : 0);
    qryHtrSrh.setParam("POWNER", owner);
    qryHtrSrh.setParam("PPR", pr);
    qryHtrSrh.setParam("PNKD", nkd);
    qryHtrSrh.setParam("PNS", ns);
    qryHtrSrh.setParam("PZ", z);
    qryHtrSrh.setParam("PKPKP", kp == 0 ? 0 : 1);
    qryHtrSrh.setParam("PKP", kp);
    qryHtrSrh.open();
  };
  db::Statement& setArh = att.prepare(
      "update OTZHTR set ARH=:PARH where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD");
  db::Statement& insertLink =
      att.prepare("insert into OTZKPHT (KP, OWNER,PR,NKD,NS,Z,FD) values (:PKP,:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)");
  const auto bindKey = [](db::Statement& st, const db::Dataset& row) {
    for (const char* col : {"OWNER", "PR", "NKD", "NS", "Z", "FD"}) st.set(std::string("P") + col, row.field(col));
  };
  const auto insertLinks = [&](db::Dataset& rows) {
    for (rows.last(); !rows.empty(); rows.prior()) {
      bindKey(insertLink, rows);
      insertLink.set("PKP", rows.field("KP")).execute(tx);
      if (rows.recNo() == 0) break;
    }
  };

  openRows();
  db::Dataset& rows = qryHtrSrh.data();
  if (!keepFlags && !rows.empty()) {
    // Walk from the latest version back: the latest is current, earlier current ones become history.
    bool latest = true;
    for (rows.last();; rows.prior()) {
      const int64_t arh = rows.field("ARH").toInt();
      // Rows with ARH 1, 0, 0 (oldest first) end as 1, 1, 0: the latest is set to 0, the middle
      // current one becomes 1, and the oldest, already history, is left untouched.
      if (latest || arh == 0) {
        bindKey(setArh, rows);
        setArh.set("PARH", latest ? 0 : 1).execute(tx);
      }
      latest = false;
      if (rows.recNo() == 0) break;
    }
  }
  if (kp != 0) openRows();  // the links of an account come from a fresh reading of its rows
  insertLinks(qryHtrSrh.data());
  qryHtrSrh.close();
}

}  // namespace qz
