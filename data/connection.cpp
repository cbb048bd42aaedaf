/*
 * A guard either begins and owns the connection's transaction, registering it as current, or joins
 * the current one under a numbered savepoint. Leaving scope restores the previous current
 * transaction or rolls back to the savepoint unless commit released it. A query keeps its text and
 * parameters until setSql replaces them, and each open builds a fresh in-memory dataset.
 */
#include "data/connection.h"

namespace qz {

Connection::~Connection() {
  detach();
}

void Connection::attach(std::unique_ptr<db::Attachment> att) {
  detach();
  att_ = std::move(att);
}

void Connection::detach() {
  // current_ is cleared first, so inTransaction() is false once the attachment is gone.
  current_ = nullptr;
  att_.reset();
}

db::Attachment& Connection::attachment() const {
  if (!att_) throw db::UsageError("the connection is not open");
  return *att_;
}

TransactionGuard::TransactionGuard(Connection& c) : conn_(&c), outer_(c.current_) {
  db::Attachment& att = c.attachment();
  if (c.inTransaction()) {
    tx_ = c.current_;
    // The counter only grows: the first joining guard uses QZ_SP1, the next QZ_SP2.
    savepoint_ = "QZ_SP" + std::to_string(++c.savepoints_);
    att.executeImmediate(*tx_, "SAVEPOINT " + savepoint_);
    return;
  }
  own_ = std::make_unique<db::Transaction>(att);
  tx_ = own_.get();
  c.current_ = tx_;
}

TransactionGuard::~TransactionGuard() {
  if (own_) {
    conn_->current_ = outer_;
    return;  // the transaction rolls back itself when it is still active
  }
  // After a release, commit has cleared the name, so there is nothing to undo.
  if (savepoint_.empty() || !tx_->active()) return;
  try {
    conn_->attachment().executeImmediate(*tx_, "ROLLBACK TO SAVEPOINT " + savepoint_);
  } catch (const std::exception&) {
    // The failure that brought us here is the one reported; the owner rolls back in the end.
  }
}

void TransactionGuard::commit() {
  if (own_) {
    if (own_->active()) own_->commit();
    return;
  }
  if (savepoint_.empty() || !tx_->active()) return;
  conn_->attachment().executeImmediate(*tx_, "RELEASE SAVEPOINT " + savepoint_);
  savepoint_.clear();
}

void TransactionGuard::commitWhatIsOpen(Connection& c) {
  if (c.inTransaction()) c.current_->commit();
}

void Query::setSql(std::string sql) {
  close();
  sql_ = std::move(sql);
  params_.clear();
}

void Query::setParam(std::string_view name, const db::Value& value) {
  // A repeated name overwrites its value instead of adding a second entry.
  for (auto& [n, v] : params_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  params_.emplace_back(std::string(name), value);
}

void Query::open(db::Transaction& tx) {
  close();
  data_ = std::make_unique<db::Dataset>(conn_->attachment());
  data_->open(tx, sql_, params_);
}

int64_t Query::execSql(db::Transaction& tx) {
  close();
  return conn_->attachment().prepare(sql_).setAll(params_).execute(tx);
}

void Query::close() {
  data_.reset();
}

const db::Value& Query::field(std::string_view name) const {
  static const db::Value kNull;
  if (!active()) return kNull;
  return data_->field(name);
}

db::Dataset& Query::data() {
  if (!data_) throw db::UsageError("the query is not open: " + sql_);
  return *data_;
}

}  // namespace qz
