#pragma once
// A select held in memory with the habits the screens lean on: locate by "A;B;C" values,
// a client-side filter such as "[OWNER]=1 AND [PR]=2", and edit / append / post / delete
// written back as parameterised statements by the table's key.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace db {

class Dataset {
 public:
  struct Filter;  // parsed client-side filter
  // `table` and `keyColumns` say where posts go; a read-only dataset may leave them empty.
  explicit Dataset(Attachment& att, std::string table = {}, std::vector<std::string> keyColumns = {});

  // Runs the select with the given parameters and keeps all its rows.
  void open(Transaction& tx, std::string_view selectSql, const std::vector<std::pair<std::string, Value>>& params = {});
  void close();
  bool isOpen() const { return open_; }

  const std::vector<Column>& columns() const { return columns_; }
  int columnIndex(std::string_view name) const;

  // Visible rows (after the filter).
  std::size_t size() const { return visible_.size(); }
  bool empty() const { return visible_.empty(); }
  bool eof() const { return cur_ >= visible_.size(); }
  std::size_t recNo() const { return cur_; }
  void first() { cur_ = 0; }
  void last() { cur_ = visible_.empty() ? 0 : visible_.size() - 1; }
  void next() {
    if (cur_ < visible_.size()) ++cur_;
  }
  void prior() {
    if (cur_ > 0) --cur_;
  }
  void moveTo(std::size_t visibleIndex);

  // Value of a field in the current row (in the edit buffer while editing). NULL at eof.
  const Value& field(std::string_view name) const;
  const Value& field(std::size_t index) const;

  // Moves to the first visible row whose fields (names separated by ';') equal the values;
  // texts compare exactly, numbers by value. False leaves the position unchanged.
  bool locate(std::string_view fields, const std::vector<Value>& values);

  // "[COL] op literal" joined by AND / OR, with parentheses; ops = <> < > <= >=; literals
  // are numbers or 'texts'. Empty text removes the filter. A malformed filter throws UsageError.
  void setFilter(std::string_view filter);
  const std::string& filter() const { return filterText_; }

  // Editing: edit() the current row or append() a new one, setField(), then post() or cancel().
  void edit();
  void append();
  void setField(std::string_view name, const Value& value);
  // Writes the change: UPDATE of the changed columns by the old key, or INSERT of the set
  // columns. The row in memory changes only when the statement succeeded.
  void post(Transaction& tx);
  void cancel();
  // Deletes the current row from the table by its key and from memory.
  void remove(Transaction& tx);
  bool editing() const { return state_ != State::Browse; }

 private:
  enum class State { Browse, Edit, Insert };
  int requireColumn(std::string_view name) const;
  void applyFilter();
  void requireKey() const;
  // "K1 = :K_K1 and ..." for the key of a row, its values appended to params.
  std::string keyCondition(const std::vector<Value>& row, Statement::Params& params) const;

  Attachment* att_;
  std::string table_;
  std::vector<std::string> keyColumns_;
  std::vector<Column> columns_;
  std::vector<std::vector<Value>> rows_;
  std::vector<std::size_t> visible_;
  std::size_t cur_ = 0;
  bool open_ = false;
  std::string filterText_;
  std::shared_ptr<Filter> filter_;
  State state_ = State::Browse;
  std::vector<Value> buffer_;
  std::vector<bool> changed_;
};

}  // namespace db
