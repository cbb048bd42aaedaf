/*
 * Puts staffing rows into OTZHTR and their units into OTZHTRUN for tests, with one prepared insert
 * per table whose parameters are bound by column name from an HtrRow. insertHtr and insertHtrUnit
 * work in the caller's transaction and leave the commit to it. addHtr wraps insertHtr in a
 * transaction of its own and commits it. A unit row takes the staffing row's key columns (OWNER,
 * PR, NKD, NS, Z, FD) and its KDHT, so it lines up with the row it belongs to.
 */
#include "tests/support/staffing_rows.h"

#include <stdexcept>

namespace qztest {
namespace {

// Each parameter is named after its column, and setAll below binds by those names, so adding a
// column means adding it here, to HtrRow and to the setAll list alike.
constexpr const char* kInsertHtr =
    "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, KD, KAT, STV, OKL, OKL1, UT, RR, VD, IFF, FDV, FDU, RZ, KP, HR, "
    "ARH, VID, YY, NP, VR, KSD, NN, KDHT, COMMENTS, COTZ, KPVZ, CHZ, VZZ, OPL, SVHT, UTCH, PRIM, KZU, KURC) "
    "values (:OWNER, :PR, :NKD, :NS, :Z, :FD, :KD, :KAT, :STV, :OKL, :OKL1, :UT, :RR, :VD, :IFF, :FDV, :FDU, :RZ, "
    ":KP, :HR, :ARH, :VID, :YY, :NP, :VR, :KSD, :NN, :KDHT, :COMMENTS, :COTZ, :KPVZ, :CHZ, :VZZ, :OPL, :SVHT, :UTCH, "
    ":PRIM, :KZU, :KURC)";

constexpr const char* kInsertHtrUnit =
    "insert into OTZHTRUN (KDHT, OWNER, PR, NKD, NS, Z, FD) values (:KDHT, :OWNER, :PR, :NKD, :NS, :Z, :FD)";

}  // namespace

// Prepares the statement on the transaction's own attachment and executes it without committing,
// so a test can add several rows and roll them back or commit them together.
void insertHtr(db::Transaction& tx, const HtrRow& r) {
  tx.attachment()
      .prepare(kInsertHtr)
      .setAll({{"OWNER", r.owner},
               {"PR", r.pr},
               {"NKD", r.nkd},
               {"NS", r.ns},
               {"Z", r.z},
               {"FD", r.fd},
               {"KD", r.kd},
               {"KAT", r.kat},
               {"STV", r.stv},
               {"OKL", r.okl},
               {"OKL1", r.okl1},
               {"UT", r.ut},
               {"RR", r.rr},
               {"VD", r.vd},
               {"IFF", r.iff},
               {"FDV", r.fdv},
               {"FDU", r.fdu},
               {"RZ", r.rz},
               {"KP", r.kp},
               {"HR", r.hr},
               {"ARH", r.arh},
               {"VID", r.vid},
               {"YY", r.yy},
               {"NP", r.np},
               {"VR", r.vr},
               {"KSD", r.ksd},
               {"NN", r.nn},
               {"KDHT", r.kdht},
               {"COMMENTS", r.comments},
               {"COTZ", r.cotz},
               {"KPVZ", r.kpvz},
               {"CHZ", r.chz},
               {"VZZ", r.vzz},
               {"OPL", r.opl},
               {"SVHT", r.svht},
               {"UTCH", r.utch},
               {"PRIM", r.prim},
               {"KZU", r.kzu},
               {"KURC", r.kurc}})
      .execute(tx);
}

// The commit comes only after the insert returns, so a failing insert never reaches commit.
void addHtr(db::Attachment& att, const HtrRow& row) {
  db::Transaction tx(att);
  insertHtr(tx, row);
  tx.commit();
}

// The check comes before anything is prepared, so a row without KDHT sends nothing to the
// database.
void insertHtrUnit(db::Transaction& tx, const HtrRow& r) {
  // Clearer than the engine's NOT NULL error on OTZHTRUN.KDHT.
  if (r.kdht.isNull()) throw std::invalid_argument("a staffing unit needs the row's KDHT");
  tx.attachment()
      .prepare(kInsertHtrUnit)
      .setAll(
          {{"KDHT", r.kdht}, {"OWNER", r.owner}, {"PR", r.pr}, {"NKD", r.nkd}, {"NS", r.ns}, {"Z", r.z}, {"FD", r.fd}})
      .execute(tx);
}

}  // namespace qztest
