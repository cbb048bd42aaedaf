#pragma once
// Rows of the staffing arrangement (KDHTRO) as tests and benchmarks put them in, through one
// statement.
#include <optional>

#include "db/database.h"

namespace qztest {

// One KDHTRO row, its columns in the order of the table. The key is set by name (PPZ is 0 on
// nearly every row); a column left NULL is stored as NULL, just as when an INSERT leaves it out:
// the table gives no column a default.
struct KdhtroRow {
  int owner = 0;
  int kd = 0;
  int nkd = 0;
  int kp = 0;
  db::Date dto{};
  int ktd = 0;
  int unsd = 0;
  int ppz = 0;
  db::Value nn{}, ktht{}, okl{}, okl1{}, fot{}, nadv{}, stv{}, stv1{}, kat{}, rz{}, rz1{}, opl{}, kut{}, kvr{}, kpz{},
      khr{}, krt{}, krr{}, kvd{}, ktpd{}, nmdd{}, primd{}, ktdk{}, unsdk{}, dtok{}, vd{}, iff{}, cotz{}, kpvz{}, chz{},
      vzz{}, kzu{}, kurc{}, dtps{}, prps{}, ts{}, kodpr{}, fdpsk{}, mst{};
};

// An optional value of a fixture as a column: NULL when there is none.
template <class T>
db::Value orNull(const std::optional<T>& v) {
  return v ? db::Value(*v) : db::Value();
}

// Inserts the row in the caller's transaction.
void insertKdhtro(db::Transaction& tx, const KdhtroRow& row);
// Inserts the row in a transaction of its own, committed.
void addKdhtro(db::Attachment& att, const KdhtroRow& row);

}  // namespace qztest
