#pragma once
// The one way a screen writes (and reads) the databases: a unit of work in one transaction,
// committed whole or undone, and the one failure type it reports to the user.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "data/connection.h"
#include "db/error.h"

namespace qz {

// What the user is shown of a unit of work that did not happen: the Russian heading of the step
// that failed (a refusal has only that), the table the database named, and the database's reason
// (a row another user holds said in Russian first). Nothing of the unit is left in the database.
class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string heading, std::string table = {}, std::string reason = {});
  // The database's error under a heading.
  Failure(std::string heading, const db::Error& e);

  const std::string& heading() const { return heading_; }
  const std::string& table() const { return table_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string heading_, table_, reason_;
};

// The reason of a database error as the user reads it: a row another user holds is said in Russian
// with its table, a lost connection to the server in Russian too, the database's own text on the
// next line; other errors give their text.
std::string failureText(const std::exception& e);

// One step of a unit of work: a database error becomes a Failure under the step's heading; a
// Failure of an inner step passes as it is.
template <class Step>
auto step(const std::string& heading, Step&& work) {
  try {
    return work();
  } catch (const db::Error& e) { throw Failure(heading, e); }
}

// A unit of work on the connection: in a transaction of its own that is committed here, or joined
// to the one the caller holds (then undone alone on failure, committed by the caller). The work is
// called with the attachment and the transaction; a database error becomes a Failure under
// `heading`. Returns what the work returns.
template <class Work>
auto unitOfWork(Connection& c, const std::string& heading, Work&& work) {
  return step(heading, [&] {
    TransactionGuard guard(c);
    if constexpr (std::is_void_v<decltype(work(guard.attachment(), guard.tx()))>) {
      work(guard.attachment(), guard.tx());
      guard.commit();
    } else {
      auto result = work(guard.attachment(), guard.tx());
      guard.commit();
      return result;
    }
  });
}

// One reading in a transaction of its own (or the one open); errors pass as they are.
template <class Read>
auto readIn(Connection& c, Read&& read) {
  TransactionGuard reading(c);
  auto value = read(reading.attachment(), reading.tx());
  reading.commit();
  return value;
}

}  // namespace qz
