#pragma once
// Moving positions out of use for more than two years from OTZHTR into the cumulative archive
// OTZHTRZ of the same database, so that their numbers become free again. Each position moves in a
// transaction of its own: its rows are copied and deleted from OTZHTR and OTZHTRUN together or not
// at all.
// Owns tables: OTZHTRZ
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
// The rows of a position and its staffing units, locked for the move: another user's change
// waits for it, or it finds them busy.
inline constexpr char kSelectPositionRows[] =
    "select * from otzhtr ht where ht.owner=:POWNER and ht.pr=:PPR and ht.nkd=:PNKD with lock";
inline constexpr char kSelectPositionUnits[] =
    "select KDHT from otzhtrun ht where ht.owner=:POWNER and ht.pr=:PPR and ht.nkd=:PNKD with lock";
inline constexpr char kInsertArchiveRow[] =
    "insert into OTZHTRZ (OWNER, PR, NKD, NS, Z, FD, KD, KAT, STV, OKL, OKL1, UT, RR, VD, IFF, FDV, FDU,"
    "RZ, KP, HR, ARH, VID, YY, NP, VR, KSD, NN, KDHT, COMMENTS, COTZ, KPVZ, CHZ, VZZ,"
    "OPL, SVHT, UTCH, PRIM, KZU, KURC) values("
    ":OWNER, :PR, :NKD, :NS, :Z, :FD, :KD, :KAT, :STV, :OKL, :OKL1, :UT, :RR, :VD, :IFF, :FDV, :FDU,"
    ":RZ, :KP, :HR, :ARH, :VID, :YY, :NP, :VR, :KSD, :NN, :KDHT, :COMMENTS, :COTZ, :KPVZ, :CHZ, :VZZ,"
    ":OPL, :SVHT, :UTCH, :PRIM, :KZU, :KURC)";
inline constexpr char kSelectArchiveKey[] =
    "select 1 from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'OTZHTRZ' and "
    "RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'";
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
// committed on its own. A grant that fails (its user or role may not exist here) is skipped. A table
// left without its key (a run stopped between the two statements) gets the key.
void ensureArchiveTable(db::Attachment& att);

// The archived position headers of positions out of use since before the cut-off, in the order the
// database gives them. A position with several archived headers appears once per header.
std::vector<ArchivePosition> archiveCandidates(db::Attachment& att, db::Date cutOff);

// Whether the rows of a position (every column, as selected) make it a candidate: an archived
// header without staffing unit, the newest place and the newest header version dated before the
// cut-off, and no current row. The same rule as the candidates' select.
bool qualifiesForArchive(const std::vector<db::Column>& columns, const std::vector<std::vector<db::Value>>& rows,
                         db::Date cutOff);

// How the move of a position ended.
enum class MoveResult {
  Moved,
  NoLongerCandidate,  // gone, or in use again: left where it is
  Busy,               // another user holds one of its rows: nothing moved
};
struct MoveOutcome {
  MoveResult result = MoveResult::NoLongerCandidate;
  int rows = 0;  // rows moved into OTZHTRZ
};

// In one transaction: locks the position's rows and staffing units, checks it still qualifies,
// copies the rows into OTZHTRZ and deletes exactly the rows and units read, by their keys. Any
// other error rolls the position back whole and is thrown.
MoveOutcome movePosition(db::Attachment& att, const ArchivePosition& position, db::Date cutOff);

}  // namespace qz::staffing
