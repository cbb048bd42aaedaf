#pragma once
// A database connection as the screens use it, and the one way to run work in a transaction
// on it: `TransactionGuard`. The outermost guard begins the connection's transaction and is
// the only one that commits or rolls it back; a guard made while one is open joins it.
#include <memory>
#include <string>

#include "db/database.h"
#include "db/dataset.h"

namespace qz {

class TransactionGuard;

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::unique_ptr<db::Attachment> att) : att_(std::move(att)) {}
  ~Connection();

  void attach(std::unique_ptr<db::Attachment> att);
  void detach();
  bool connected() const { return att_ != nullptr; }
  // Throws db::UsageError when not connected.
  db::Attachment& attachment() const;

  // True while a guard holds an active transaction on the connection.
  bool inTransaction() const { return current_ != nullptr && current_->active(); }

 private:
  friend class TransactionGuard;
  std::unique_ptr<db::Attachment> att_;
  db::Transaction* current_ = nullptr;  // the outermost guard's
  int savepoints_ = 0;                  // guards joined so far, for unique savepoint names
};

// Runs a unit of work in the connection's transaction (read committed, record version, no
// wait). Without an open transaction the guard begins one: commit() commits it, and leaving
// the scope without commit() rolls it back. With one open the guard joins it under a
// savepoint: commit() keeps the work for the outer owner to commit, and leaving without
// commit() undoes only this unit's work; the outer transaction is never ended here.
class TransactionGuard {
 public:
  explicit TransactionGuard(Connection& c);
  ~TransactionGuard();
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

  db::Transaction& tx() const { return *tx_; }
  db::Attachment& attachment() const { return conn_->attachment(); }
  bool joined() const { return !own_; }
  void commit();

  // The system constants' writes (MONOPOL, DOPUSRMON) are asked to commit whatever is open
  // on the shared connection before they start: the one place that ends a transaction it did
  // not begin.
  static void commitWhatIsOpen(Connection& c);

 private:
  Connection* conn_;
  std::unique_ptr<db::Transaction> own_;
  db::Transaction* tx_;
  db::Transaction* outer_ = nullptr;  // the connection's transaction before this guard
  std::string savepoint_;             // set while joined and not yet released
};

// A query on a connection whose text is replaced before use, with :NAME parameters; the
// rows of a select are held in memory. It runs in the transaction it is given.
class Query {
 public:
  explicit Query(Connection& connection) : conn_(&connection) {}

  Connection& connection() const { return *conn_; }
  void setSql(std::string sql);
  const std::string& sql() const { return sql_; }
  void setParam(std::string_view name, const db::Value& value);
  void clearParams() { params_.clear(); }

  void open(db::Transaction& tx);
  int64_t execSql(db::Transaction& tx);
  void close();
  bool active() const { return data_ && data_->isOpen(); }

  bool eof() const { return !active() || data_->eof(); }
  void next() {
    if (active()) data_->next();
  }
  std::size_t recordCount() const { return active() ? data_->size() : 0; }
  // The named field of the current row; NULL when there is no row. An unknown name throws.
  const db::Value& field(std::string_view name) const;
  db::Dataset& data();

 private:
  Connection* conn_;
  std::string sql_;
  std::vector<std::pair<std::string, db::Value>> params_;
  std::unique_ptr<db::Dataset> data_;
};

}  // namespace qz
