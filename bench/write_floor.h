#pragma once
// The write floor the apply benchmarks compare with: as many single-row inserts as the apply wrote,
// prepared once, in one transaction, into a table of four columns of its own.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "db/database.h"

namespace qzbench {

inline void runWriteFloor(benchmark::State& state, db::Attachment& att, int64_t writes, db::Date date) {
  if (!att.tableExists("FLOOR_W")) {
    db::Transaction tx(att);
    att.executeImmediate(tx,
                         "create table FLOOR_W (K integer not null primary key, FD date, V double precision, "
                         "T varchar(40))");
    tx.commit();
  }
  auto& insert = att.prepare("insert into FLOOR_W (K, FD, V, T) values (:K, :FD, :V, :T)");
  // New keys each run: rows deleted between runs would be garbage-collected inside the next one.
  static int64_t next = 0;
  for (auto _ : state) {
    db::Transaction tx(att);
    for (int64_t k = 0; k < writes; ++k, ++next)
      insert.setAll({{"K", next}, {"FD", date}, {"V", 1000.0 + k}, {"T", "Сотрудник"}}).execute(tx);
    tx.commit();
  }
  state.counters["writes"] = static_cast<double>(writes);
  state.counters["writes_per_s"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace qzbench
