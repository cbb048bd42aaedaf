#pragma once
// The links of OTZKPHT between employees' accounts (KP) and the versions of staffing-table
// places, rewritten from OTZHTR. The one place that writes them; runs in the caller's
// transaction.
// Owns tables: OTZKPHT
#include <cstdint>

#include "db/database.h"
#include "staffing/position_record.h"

namespace qz::staffing {

namespace sql {
inline constexpr char kDeletePlaceLinks[] =
    "delete from OTZKPHT where OWNER=:POWNER and PR=:PPR and NKD=:PNKD and NS=:PNS and Z=:PZ";
inline constexpr char kDeleteAccountLinks[] = "delete from OTZKPHT where KP=:PKP";
inline constexpr char kInsertLink[] =
    "insert into OTZKPHT (KP, OWNER,PR,NKD,NS,Z,FD) values (:PKP,:POWNER,:PPR,:PNKD,:PNS,:PZ,:PFD)";
// Versions of one place (PKPHT = 1) or the rows of one account (PKPKP = 1), oldest first.
inline constexpr char kSelectLinkedRows[] =
    "select k.*\nfrom OTZHTR k\nwhere \n(1=:PKPHT and k.owner=:POWNER and k.pr=:PPR and k.nkd=:PNKD and "
    "k.ns=:PNS and k.z=:PZ)  \nor\n(1=:PKPKP and k.KP=:PKP) \norder by k.FD";
}  // namespace sql

// Rewrites the links of a place (the key without FD): every version is linked to the account
// that holds it, a vacant one to none. Unless keepFlags, the latest version not removed in the
// journal (ARH 4) becomes current (ARH 0) and earlier current ones history (ARH 1); other flags
// stay. Returns the versions as they are now, oldest first.
std::vector<Position> relinkPlace(db::Attachment& att, db::Transaction& tx, const PositionKey& place, bool keepFlags);

// Rewrites the links of an account from its OTZHTR rows, renewing the flags the same way.
void relinkAccount(db::Attachment& att, db::Transaction& tx, int32_t kp, bool keepFlags);

// Links the employee of every applied row of round `round` staged in IXAPPLY with LINK
// (payroll/index_stage.h) to his place's version at `date`; a link already there stays as it is.
// Returns the rows written, one per row.
int64_t linkStagedVersions(db::Attachment& att, db::Transaction& tx, int32_t round, db::Date date);

}  // namespace qz::staffing
