#pragma once
// The staffing table's statements on the payroll database: reading OTZHTR versions, inserting and
// updating them, drawing staffing-unit numbers from OTZHTRUN, archiving. Every call runs in the
// caller's transaction; values are bound, never spliced.
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "staffing/position_record.h"

namespace qz::staffing {

namespace sql {
inline constexpr char kSelectDepartment[] = "select k.* from OTZHTR k where k.owner=:POWNER";
inline constexpr char kSelectVersion[] =
    "select k.* from OTZHTR k where k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and k.ns=:PNS and k.z=:PZ "
    "and k.fd=:PFD";
inline constexpr char kSelectHistory[] =
    "select k.* from OTZHTR k where k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and k.ns=:PNS and k.z=:PZ "
    "order by k.FD";
inline constexpr char kSelectHeaderDates[] =
    "select k.owner,k.pr,k.nkd,k.ns,k.z,k.fd as FD from OTZHTR k where k.owner=:POWNER and k.pr=:PR and "
    "k.nkd=:PNKD and k.ns=0 and k.z=0 order by 1,2,3,4,5,6";
inline constexpr char kInsertRow[] =
    "insert into OTZHTR (OWNER,PR,NKD,NS,Z,FD) values (:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
inline constexpr char kSelectMaxKdht[] = "select max(KDHT) from OTZHTRUN";
inline constexpr char kInsertUnit[] =
    "insert into OTZHTRUN (KDHT,OWNER,PR,NKD,NS,Z,FD) values (:PKDHT,:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
inline constexpr char kSetArchive[] =
    "update OTZHTR set ARH=:PARH, FDU=:PFDU,STV=:PSTV where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and "
    "NS=:PNS and Z=:PZ and FD=:PFD";
inline constexpr char kFullUpdate[] =
    "update OTZHTR set FD=:UPFD, KD=:UPKD, KAT=:UPKAT, STV=:UPSTV, OKL=:UPOKL, OKL1=:UPOKL1, UT=:UPUT, "
    "RR=:UPRR, VD=:UPVD, IFF=:UPIFF, FDV=:UPFDV, FDU=:UPFDU, RZ=:UPRZ, KP=:UPKP, HR=:UPHR, ARH=:UPARH, "
    "VID=:UPVID, YY=:UPYY, NP=:UPNP, VR=:UPVR, KSD=:UPKSD, NN=:UPNN, KDHT=:UPKDHT, COMMENTS=:UPCOMMENTS, "
    "OPL=:UPOPL, SVHT=:UPSVHT, COTZ=:UPCOTZ, KPVZ=:UPKPVZ, CHZ=:UPCHZ, VZZ=:UPVZZ, UTCH=:UPUTCH, KZU=:KZU, "
    "KURC=:KURC where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ and FD=:PFD";
}  // namespace sql

// The key as the :POWNER, :PPR, :PNKD, :PNS, :PZ, :PFD parameters.
db::Statement::Params keyParams(const PositionKey& key);

// The department's rows of both lists in key order.
std::vector<Position> readDepartment(db::Attachment& att, db::Transaction& tx, int32_t owner);
// One version, or nothing.
std::optional<Position> readVersion(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// UTCH of one version ("" when the row or the value is missing).
std::string readUtch(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// The versions of one place (key without FD), oldest first.
std::vector<Position> readHistory(db::Attachment& att, db::Transaction& tx, const PositionKey& place);

// Inserts the bare key row; the full update gives it its values.
void insertRow(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// Draws the next staffing-unit number (max + 1, 1 for an empty table), records it in OTZHTRUN for
// the key and returns it.
int32_t drawStaffingUnit(db::Attachment& att, db::Transaction& tx, const PositionKey& key);
// The full update of the version `where` with the record's values; FD becomes the record's FD,
// FDV the given date (NULL when 0), FDU the record's (NULL when 0), UTCH the given text. PRIM stays.
void updateRow(db::Attachment& att, db::Transaction& tx, const PositionKey& where, const Position& p, uint16_t fdv,
               const std::string& utch);
// Abolishes or restores a version: ARH, FDU (a day number, NULL when 0) and STV.
void setArchive(db::Attachment& att, db::Transaction& tx, const PositionKey& key, int arh, uint16_t fdu, double stv);

}  // namespace qz::staffing
