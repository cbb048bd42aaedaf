/*
 * Puts KDHTRO rows in through one INSERT that names every column and binds each as a named
 * parameter. insertKdhtro runs in the caller's transaction and leaves the commit to it; addKdhtro
 * wraps it in a transaction of its own and commits.
 */
#include "tests/support/arrangement_rows.h"

namespace qztest {
namespace {

// Column list and parameter list match one to one; a new column needs an entry in both, in the
// setAll of insertKdhtro and in KdhtroRow.
constexpr const char* kInsertKdhtro =
    "insert into KDHTRO (OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ, NN, KTHT, OKL, OKL1, FOT, NADV, STV, "
    "STV1, KAT, RZ, RZ1, OPL, KUT, KVR, KPZ, KHR, KRT, KRR, KVD, KTPD, NMDD, PRIMD, KTDK, UNSDK, DTOK, "
    "VD, IFF, COTZ, KPVZ, CHZ, VZZ, KZU, KURC, DTPS, PRPS, TS, KODPR, FDPSK, MST) "
    "values (:OWNER, :KD, :NKD, :KP, :DTO, :KTD, :UNSD, :PPZ, :NN, :KTHT, :OKL, :OKL1, :FOT, :NADV, "
    ":STV, :STV1, :KAT, :RZ, :RZ1, :OPL, :KUT, :KVR, :KPZ, :KHR, :KRT, :KRR, :KVD, :KTPD, :NMDD, :PRIMD, "
    ":KTDK, :UNSDK, :DTOK, :VD, :IFF, :COTZ, :KPVZ, :CHZ, :VZZ, :KZU, :KURC, :DTPS, :PRPS, :TS, :KODPR, "
    ":FDPSK, :MST)";

}  // namespace

// Every field is bound, so a db::Value field left empty goes in as NULL rather than being left
// out; not committing lets callers put several rows in, or roll them all back, together.
void insertKdhtro(db::Transaction& tx, const KdhtroRow& r) {
  tx.attachment()
      .prepare(kInsertKdhtro)
      .setAll({{"OWNER", r.owner}, {"KD", r.kd},       {"NKD", r.nkd},   {"KP", r.kp},     {"DTO", r.dto},
               {"KTD", r.ktd},     {"UNSD", r.unsd},   {"PPZ", r.ppz},   {"NN", r.nn},     {"KTHT", r.ktht},
               {"OKL", r.okl},     {"OKL1", r.okl1},   {"FOT", r.fot},   {"NADV", r.nadv}, {"STV", r.stv},
               {"STV1", r.stv1},   {"KAT", r.kat},     {"RZ", r.rz},     {"RZ1", r.rz1},   {"OPL", r.opl},
               {"KUT", r.kut},     {"KVR", r.kvr},     {"KPZ", r.kpz},   {"KHR", r.khr},   {"KRT", r.krt},
               {"KRR", r.krr},     {"KVD", r.kvd},     {"KTPD", r.ktpd}, {"NMDD", r.nmdd}, {"PRIMD", r.primd},
               {"KTDK", r.ktdk},   {"UNSDK", r.unsdk}, {"DTOK", r.dtok}, {"VD", r.vd},     {"IFF", r.iff},
               {"COTZ", r.cotz},   {"KPVZ", r.kpvz},   {"CHZ", r.chz},   {"VZZ", r.vzz},   {"KZU", r.kzu},
               {"KURC", r.kurc},   {"DTPS", r.dtps},   {"PRPS", r.prps}, {"TS", r.ts},     {"KODPR", r.kodpr},
               {"FDPSK", r.fdpsk}, {"MST", r.mst}})
      .execute(tx);
}

// The row is visible to other attachments once this returns.
void addKdhtro(db::Attachment& att, const KdhtroRow& row) {
  db::Transaction tx(att);
  insertKdhtro(tx, row);
  tx.commit();
}

}  // namespace qztest
