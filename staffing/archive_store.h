#pragma once
// Moving positions out of use for more than two years from OTZHTR into the cumulative archive
// OTZHTRZ of the same database, so that their numbers become free again. Each position moves in a
// transaction of its own: its rows are copied and deleted from OTZHTR and OTZHTRUN together or not
// at all.
#include <string>
#include <vector>

#include "db/database.h"

namespace qz::staffing {

namespace sql {
inline constexpr char kSelectArchiveCandidates[] =
    "select * from otzhtr ht where   ht.ns=0 and ht.arh<>0 and (ht.kdht=0 or ht.kdht is null) and (select "
    "distinct max(ht1.fd) from otzhtr ht1 where  ht1.owner=ht.owner and ht1.pr=ht.pr and ht1.nkd=ht.nkd and "
    "ht1.ns<>0 )<:PFD and (select distinct max(ht2.fd) from otzhtr ht2 where  ht2.owner=ht.owner and "
    "ht2.pr=ht.pr and ht2.nkd=ht.nkd and ht2.ns=0 )<:PFD1 and 0=(select count(ht3.arh) from otzhtr ht3 where  "
    "ht3.owner=ht.owner and ht3.pr=ht.pr and ht3.nkd=ht.nkd and ht3.arh=0 )";
inline constexpr char kSelectPositionRows[] =
    "select * from otzhtr ht where ht.owner=:POWNER and ht.pr=:PPR and ht.nkd=:PNKD";
inline constexpr char kInsertArchiveRow[] =
    "insert into OTZHTRZ (OWNER, PR, NKD, NS, Z, FD, KD, KAT, STV, OKL, OKL1, UT, RR, VD, IFF, FDV, FDU,"
    "RZ, KP, HR, ARH, VID, YY, NP, VR, KSD, NN, KDHT, COMMENTS, COTZ, KPVZ, CHZ, VZZ,"
    "OPL, SVHT, UTCH, PRIM, KZU, KURC) values("
    ":OWNER, :PR, :NKD, :NS, :Z, :FD, :KD, :KAT, :STV, :OKL, :OKL1, :UT, :RR, :VD, :IFF, :FDV, :FDU,"
    ":RZ, :KP, :HR, :ARH, :VID, :YY, :NP, :VR, :KSD, :NN, :KDHT, :COMMENTS, :COTZ, :KPVZ, :CHZ, :VZZ,"
    ":OPL, :SVHT, :UTCH, :PRIM, :KZU, :KURC)";
inline constexpr char kDeletePositionRows[] =
    "delete from otzhtr ht where ht.owner=:POWNER and ht.pr=:PPR and ht.nkd=:PNKD";
inline constexpr char kDeletePositionUnits[] =
    "delete from otzhtrun ht where ht.owner=:POWNER and ht.pr=:PPR and ht.nkd=:PNKD";
}  // namespace sql

// A position: all rows of one OWNER, PR, NKD.
struct ArchivePosition {
  int32_t owner = 0;
  int32_t pr = 0;
  int32_t nkd = 0;
  friend bool operator==(const ArchivePosition&, const ArchivePosition&) = default;
};

// 1 January of the year two before the period date (a TDateTime).
db::Date archiveCutOff(double periodDate);

// Creates OTZHTRZ with its key and grants when the database has no such table; each statement is
// committed on its own. A grant that fails (its user or role may not exist here) is skipped.
void ensureArchiveTable(db::Attachment& att);

// The archived position headers of positions out of use since before the cut-off, in the order the
// database gives them. A position with several archived headers appears once per header.
std::vector<ArchivePosition> archiveCandidates(db::Attachment& att, db::Date cutOff);

// Copies every row of the position into OTZHTRZ and deletes them from OTZHTR and OTZHTRUN in one
// transaction; an error rolls the position back whole and is thrown. Returns the rows moved (0 for a
// position already gone).
int movePosition(db::Attachment& att, const ArchivePosition& position);

}  // namespace qz::staffing
