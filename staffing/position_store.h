#pragma once
// The staffing table's statements on OTZHTR and OTZHTRUN: reading versions, the journal and the
// sortable positions, inserting and updating versions, drawing staffing-unit numbers, archive
// flags, display order and the free position number. Every call runs in the caller's
// transaction; values are bound, never spliced. The screens ask here and show.
// Owns tables: OTZHTR, OTZHTRUN
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/number_draw.h"
#include "db/database.h"
#include "payroll/index_stage.h"
#include "staffing/position_record.h"

namespace qz::staffing {

namespace sql {
inline constexpr char kSelectDepartment[] = "select k.* from OTZHTR k where k.owner=:POWNER";
// The versions dated up to a day with what a form of the staffing reads of them, in no order.
inline constexpr char kSelectVersionsUpTo[] =
    "select k.OWNER, k.PR, k.NKD, k.NS, k.Z, k.FD, k.KD, k.KAT, k.STV, k.OKL, k.FDU, k.RZ, k.KP, k.ARH, k.OPL, "
    "k.SVHT from OTZHTR k where k.FD <= :PFD";
inline constexpr char kSelectVersion[] =
    "select k.* from OTZHTR k where k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and k.ns=:PNS and k.z=:PZ "
    "and k.fd=:PFD";
inline constexpr char kSelectHistory[] =
    "select k.* from OTZHTR k where k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and k.ns=:PNS and k.z=:PZ "
    "order by k.FD";
inline constexpr char kSelectUtch[] =
    "select k.UTCH from OTZHTR k where k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and k.ns=:PNS and "
    "k.z=:PZ and k.fd=:PFD";
// The department's rows of one list with the employees that hold them, in one pass over the key index.
inline constexpr char kSelectList[] =
    "select k.*, p.KP as P_KP, p.TN as P_TN, p.SNAME as P_SNAME "
    "from OTZHTR k left join OTZKPN p on p.KP = k.KP "
    "where k.OWNER = :POWNER and k.PR = :PPR "
    "order by k.OWNER, k.PR, k.NKD, k.NS, k.Z, k.FD";
inline constexpr char kInsertRow[] =
    "insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD) values (:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
inline constexpr char kSelectMaxKdht[] = "select max(KDHT) from OTZHTRUN";
inline constexpr char kInsertUnit[] =
    "insert into OTZHTRUN (KDHT,OWNER,PR,NKD,NS,Z,FD) values (:PKDHT,:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
inline constexpr char kSetArchive[] =
    "update OTZHTR set ARH=:PARH, FDU=:PFDU,STV=:PSTV where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and "
    "NS=:PNS and Z=:PZ and FD=:PFD";
inline constexpr char kSetArh[] =
    "update OTZHTR set ARH=:PARH where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD";
// The versions of a place with every replacement, with the job title.
inline constexpr char kSelectJournal[] =
    "select ht.*, k.n as DOLN from OTZHTR ht left join zpkd k on k.d=ht.kd where ht.pr=:PPR and "
    "ht.owner=:POWNER and ht.nkd=:PNKD and ht.ns=:PNS ";
// Current rows without employee of one department and list, with the job title.
inline constexpr char kSelectSortable[] =
    "select ht.*, k.n as DOLN from OTZHTR ht left join zpkd k on k.d=ht.kd where ht.pr=:PPR and "
    "ht.owner=:POWNER and ht.arh=0 and ht.kp=0 ";
// By position, not by row: every version and place of the position takes the new ordinal.
inline constexpr char kUpdateOrder[] = "update OTZHTR  set NN=:PNN where OWNER=:POWNER and PR=:PPR and NKD=:PNKD";
// The department's row stands for its position numbering.
inline constexpr char kLockDepartment[] = "select KP from OTZKPN where KP = :PKP with lock";
inline constexpr char kMaxNumber[] = "select max(NKD) from OTZHTR where OWNER=:POWNER and PR=:PPR";
inline constexpr char kCountFirstNumber[] = "select count(NKD) from OTZHTR where OWNER=:POWNER and PR=:PPR and NKD=1";
// Numbers after which the next one has no position header.
inline constexpr char kGapNumber[] =
    "select distinct ht.owner, ht.pr, ht.nkd from otzhtr ht where ht.OWNER=:POWNER and ht.PR=:PPR and "
    "0=(select count(ht1.nkd) from otzhtr ht1 where ht1.owner=ht.owner and ht1.pr=ht.pr and ht1.nkd=ht.nkd+1 "
    "and ht1.ns=0) order by ht.owner, ht.pr, ht.nkd";
// Numbers of the job title whose headers are all archived.
inline constexpr char kArchivedNumber[] =
    "select distinct ht.owner, ht.pr, ht.nkd from otzhtr ht where ht.OWNER=:POWNER and ht.PR=:PPR and "
    "ht.kd=:PKD and 0=(select count(ht1.arh) from otzhtr ht1 where ht1.owner=ht.owner and ht1.pr=ht.pr and "
    "ht1.nkd=ht.nkd and ht1.ns=0 and ht1.arh=0 and ht1.kd=ht.kd) order by ht.owner, ht.pr, ht.nkd";
inline constexpr char kFullUpdate[] =
    "update OTZHTR set FD=:UPFD, KD=:UPKD, KAT=:UPKAT, STV=:UPSTV, OKL=:UPOKL, OKL1=:UPOKL1, UT=:UPUT, "
    "RR=:UPRR, VD=:UPVD, IFF=:UPIFF, FDV=:UPFDV, FDU=:UPFDU, RZ=:UPRZ, KP=:UPKP, HR=:UPHR, ARH=:UPARH, "
    "VID=:UPVID, YY=:UPYY, NP=:UPNP, VR=:UPVR, KSD=:UPKSD, NN=:UPNN, KDHT=:UPKDHT, COMMENTS=:UPCOMMENTS, "
    "OPL=:UPOPL, SVHT=:UPSVHT, COTZ=:UPCOTZ, KPVZ=:UPKPVZ, CHZ=:UPCHZ, VZZ=:UPVZZ, UTCH=:UPUTCH, KZU=:KZU, "
    "KURC=:KURC where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD";
inline constexpr char kDeleteUnit[] = "delete from OTZHTRUN where KDHT=:PKDHT";
inline constexpr char kDeleteVersion[] =
    "delete from OTZHTR where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD";
}  // namespace sql

// The key as the :POWNER, :PPR, :PNKD, :PNS, :PZ, :PFD parameters.
db::Statement::Params keyParams(const PositionKey& key);

// The department's rows of both lists in key order.
std::vector<Position> readDepartment(db::Attachment& att, db::Transaction& tx, int32_t owner);
// What groups a department's place versions in a report: their place, holder, archive mark, source
// of financing and category, in key order.
struct PlaceGrouping {
  int32_t pr = 0, nkd = 0, ns = 0, kp = 0, arh = 0, iff = 0, kat = 0;
};
std::vector<PlaceGrouping> readPlaceGroupings(db::Attachment& att, db::Transaction& tx, int32_t owner);
// The versions of OTZHTR dated on or before `upTo`, of the department `owner` or of every department
// when it is 0, in key order, with the department's code in full (the record keeps 16 bits of it).
// Only the columns a form of the staffing reads are set: the key, KD, KAT, STV, OKL, FDU, RZ, KP,
// ARH, OPL and SVHT.
struct OwnedPosition {
  int32_t owner = 0;
  Position position;
};
std::vector<OwnedPosition> readPositions(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date upTo);
// A row of a department's list: the version, its FD as a day number (0 when it does not fit)
// and, when OTZKPN knows the employee who holds it, the employee's short name and tab number.
struct ListedRow {
  Position position;
  uint16_t fd = 0;
  bool holderKnown = false;
  std::string holderName;
  int32_t holderTn = 0;
};
std::vector<ListedRow> readList(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr);
// One version, or nothing.
std::optional<Position> readVersion(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// UTCH of one version ("" when the row or the value is missing).
std::string readUtch(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// The versions of one place (key without FD), oldest first.
std::vector<Position> readHistory(db::Attachment& att, db::Transaction& tx, const PositionKey& place);

// Inserts the bare key row; the full update gives it its values.
void insertRow(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// Deletes one version, and one staffing unit (OTZHTRUN): what the archive transfer moved away.
void deleteVersion(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
void deleteStaffingUnit(db::Attachment& att, db::Transaction& tx, int32_t kdht);
// Draws the next staffing-unit number (max + 1, 1 for an empty table), records it in OTZHTRUN for
// the key and returns it. NumberTaken when another user wrote that number first.
int32_t drawStaffingUnit(db::Attachment& att, db::Transaction& tx, const PositionKey& key);

// Inserts the bare key row of a new position whose number was drawn; NumberTaken when another
// user wrote a row with that key first.
void insertDrawnRow(db::Attachment& att, db::Transaction& tx, const PositionKey& key);

// The full update of the version `where` with the record's values; FD becomes the record's FD,
// FDV the given date (NULL when 0), FDU the record's (NULL when 0), UTCH the given text. PRIM stays.
void updateRow(db::Attachment& att, db::Transaction& tx, const PositionKey& where, const Position& p, uint16_t fdv,
               const std::string& utch);
// Abolishes or restores a version: ARH, FDU (a day number, NULL when 0) and STV.
void setArchive(db::Attachment& att, db::Transaction& tx, const PositionKey& key, int arh, uint16_t fdu, double stv);
// Sets the archive flag of one version; returns the rows changed.
int64_t setArh(db::Attachment& att, db::Transaction& tx, const PositionKey& key, int arh);

// A version with the name of its job title (ZPKD.N, "" when the code book has none).
struct TitledPosition {
  Position position;
  std::string title;
};
// The journal of a place: its versions with every replacement, in the database's order.
std::vector<TitledPosition> readJournal(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr, int nkd,
                                        int ns);
// The current rows without employee of a department and list, in the database's order.
std::vector<TitledPosition> readSortable(db::Attachment& att, db::Transaction& tx, int32_t owner, int pr);

// The display order of one position of a department: every OTZHTR row of OWNER, PR, NKD gets NN.
struct PositionOrder {
  int pr = 0;
  int nkd = 0;
  int nn = 0;
};
void writeOrder(db::Attachment& att, db::Transaction& tx, int32_t owner, const std::vector<PositionOrder>& order);

// Position numbers are one byte in the packed record, and 255 is never handed out.
inline constexpr int kMaxPositionNumber = 254;

// Takes the department's turn at drawing position numbers (its OTZKPN row locked until the
// transaction ends); NumberTaken while another user has it.
void lockPositionNumbers(db::Attachment& att, db::Transaction& tx, int32_t owner);

// A free number for a new position of the department and list: the largest used one + 1; past
// 254 the number 1, else the first number after a used one that has no header, else a number
// whose headers of the same job title are all archived. 0 when there is none.
int findFreePositionNumber(db::Attachment& att, db::Transaction& tx, int owner, int pr, int kd);

// The indexation's new versions of the applied rows of round `round` staged in IXAPPLY
// (payroll/index_stage.h), at the date `date` with VID `kind`: the version at the date takes the rate
// (and ARH when given), the version in force is closed (its ARH HCLOSE), copied to the date (every other
// column kept: texts, staffing unit, holder; a version already there replaced), or, dated later,
// takes the rate itself. `staged`: the rows of the round as staged (a statement none of them needs
// is not run). Returns the rows written.
int64_t writeStagedVersions(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date, int kind,
                            const std::vector<payroll::AppliedRow>& staged);

}  // namespace qz::staffing
