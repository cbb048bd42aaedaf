#pragma once
// A database connection as the screens use it: at most one explicit transaction at a time
// (begin / commit / roll back), and statements outside it committed on their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/dataset.h"

namespace qz {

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

  void beginTrans();
  void commitTrans();
  void rollbackTrans();
  bool inTransaction() const { return tx_.has_value() && tx_->active(); }
  // The explicit transaction; throws db::UsageError when none is open.
  db::Transaction& transaction();

  // Runs work in the explicit transaction when one is open; otherwise in a transaction of
  // its own that is committed when work returns and rolled back when it throws.
  void run(const std::function<void(db::Transaction&)>& work);

 private:
  std::unique_ptr<db::Attachment> att_;
  std::optional<db::Transaction> tx_;
};

// A query on a connection whose text is replaced before use, with :NAME parameters; the
// rows of a select are held in memory.
class Query {
 public:
  explicit Query(Connection& connection) : conn_(&connection) {}

  Connection& connection() const { return *conn_; }
  void setSql(std::string sql);
  const std::string& sql() const { return sql_; }
  void setParam(std::string_view name, const db::Value& value);
  void clearParams() { params_.clear(); }

  void open();
  int64_t execSql();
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
