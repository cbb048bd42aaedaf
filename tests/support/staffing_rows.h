#pragma once
// Rows of the staffing table (OTZHTR) and of its staffing units (OTZHTRUN) as tests and benchmarks
// put them in, through one statement per table.
#include "db/database.h"

namespace qztest {

// One OTZHTR row, its columns in the order of the table. A column left NULL is stored as NULL, just
// as when an INSERT leaves it out: the table gives no column a default.
struct HtrRow {
  int owner = 0;
  int pr = 1;
  int nkd = 0;
  int ns = 0;
  int z = 0;
  db::Date fd{};
  db::Value kd{}, kat{}, stv{}, okl{}, okl1{}, ut{}, rr{}, vd{}, iff{}, fdv{}, fdu{}, rz{}, kp{}, hr{}, arh{}, vid{},
      yy{}, np{}, vr{}, ksd{}, nn{}, kdht{}, comments{}, cotz{}, kpvz{}, chz{}, vzz{}, opl{}, svht{}, utch{}, prim{},
      kzu{}, kurc{};
};

// Inserts the row in the caller's transaction.
void insertHtr(db::Transaction& tx, const HtrRow& row);
// Inserts the row in a transaction of its own, committed.
void addHtr(db::Attachment& att, const HtrRow& row);
// Inserts the staffing unit of the row in the caller's transaction: the OTZHTRUN row numbered with
// the row's KDHT (which must be set) for the same key.
void insertHtrUnit(db::Transaction& tx, const HtrRow& row);

}  // namespace qztest
