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
  tx_.reset();
  att_.reset();
}

db::Attachment& Connection::attachment() const {
  if (!att_) throw db::UsageError("the connection is not open");
  return *att_;
}

void Connection::beginTrans() {
  if (inTransaction()) throw db::UsageError("a transaction is already open on the connection");
  tx_.reset();
  tx_.emplace(attachment());
}

void Connection::commitTrans() {
  if (!inTransaction()) throw db::UsageError("commit without an open transaction");
  tx_->commit();
  tx_.reset();
}

void Connection::rollbackTrans() {
  if (!tx_) return;
  try {
    tx_->rollback();
  } catch (...) {
    tx_.reset();
    throw;
  }
  tx_.reset();
}

db::Transaction& Connection::transaction() {
  if (!inTransaction()) throw db::UsageError("no transaction is open on the connection");
  return *tx_;
}

void Connection::run(const std::function<void(db::Transaction&)>& work) {
  if (inTransaction()) {
    work(*tx_);
    return;
  }
  db::Transaction own(attachment());
  work(own);
  own.commit();
}

void Query::setSql(std::string sql) {
  close();
  sql_ = std::move(sql);
  params_.clear();
}

void Query::setParam(std::string_view name, const db::Value& value) {
  for (auto& [n, v] : params_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  params_.emplace_back(std::string(name), value);
}

void Query::open() {
  close();
  data_ = std::make_unique<db::Dataset>(conn_->attachment());
  conn_->run([&](db::Transaction& tx) { data_->open(tx, sql_, params_); });
}

int64_t Query::execSql() {
  close();
  int64_t affected = 0;
  conn_->run([&](db::Transaction& tx) { affected = conn_->attachment().prepare(sql_).setAll(params_).execute(tx); });
  return affected;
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
