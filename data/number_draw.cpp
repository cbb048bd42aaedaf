/*
 * Maps a lock conflict on the numbering row to NumberTaken, which redrawing retries; other
 * database errors propagate unchanged.
 */
#include "data/number_draw.h"

namespace qz {

void lockNumbering(db::Attachment& att, db::Transaction& tx, const char* lockSql, const db::Statement::Params& params,
                   const std::string& taken) {
  try {
    att.prepare(lockSql).setAll(params).fetchOne(tx);
  } catch (const db::Error& e) {
    if (e.isLockConflict()) throw NumberTaken(taken);
    throw;
  }
}

}  // namespace qz
