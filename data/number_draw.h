#pragma once
// Numbers drawn as max + 1, as the host's other programs number these tables: the one way the
// module draws them. The drawing unit of work first locks the row that stands for the numbering
// (a department's row, say), so two users drawing in one department take turns instead of taking
// one number; a turn not had at once, or a number another program wrote meanwhile, undoes the unit
// and it runs again after a short random pause, until a few seconds have passed.
#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/database.h"
#include "db/error.h"

namespace qz {

// A number another user took first (or whose numbering he holds): the unit is undone and drawn
// again; after the last attempt the text names the number as taken.
class NumberTaken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Locks the numbering's row (a "select ... with lock" statement and its parameters); another
// user's lock throws NumberTaken with `taken`. A numbering without its row is not locked.
void lockNumbering(db::Attachment& att, db::Transaction& tx, const char* lockSql, const db::Statement::Params& params,
                   const std::string& taken);

// Runs the insert of a drawn number; a clash on its key (committed: a clash, uncommitted: a lock
// conflict) throws NumberTaken with `taken`.
template <class Insert>
void insertDrawn(Insert&& insert, const std::string& taken) {
  try {
    insert();
  } catch (const db::Error& e) {
    if (e.isKeyClash() || e.isLockConflict()) throw NumberTaken(taken);
    throw;
  }
}

// How long a unit of work that draws a number is tried again when it meets another user's draw.
inline constexpr std::chrono::milliseconds kDrawPatience{8000};

// Runs a whole unit of work (each call its own transaction or savepoint) again while a number it
// drew is taken, for kDrawPatience; then the last NumberTaken is thrown.
template <class Attempt>
auto redrawing(Attempt&& attempt) {
  const auto until = std::chrono::steady_clock::now() + kDrawPatience;
  thread_local std::minstd_rand jitter{std::random_device{}()};
  for (int tried = 1;; ++tried) {
    try {
      return attempt();
    } catch (const NumberTaken&) {
      if (std::chrono::steady_clock::now() >= until) throw;
      // Random pauses part users who met at once; the pause grows a little with each meeting.
      const int ceiling = 20 + 10 * std::min(tried, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + static_cast<int>(jitter() % ceiling)));
    }
  }
}

}  // namespace qz
