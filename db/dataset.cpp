/*
 * Loads every row of a select into memory, lets the caller filter, search and move over those rows
 * locally, and writes edits back with UPDATE, INSERT and DELETE statements built from the key
 * columns. open fills rows_ and columns_, and applyFilter then builds visible_, a list of indices
 * into rows_ that passes the filter; cur_ indexes visible_, not rows_. edit and append copy a row
 * into buffer_ and change state_, setField marks columns in changed_, and post or cancel return to
 * Browse. Filters are parsed by a recursive-descent FilterParser into a Dataset::Filter tree,
 * where AND binds tighter than OR.
 */
#include "db/dataset.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace db {
namespace {

// Compares byte by byte after std::toupper, so multi-byte UTF-8 letters are matched exactly, not
// folded.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Date and Timestamp count as numeric so that they take the converting branch of compare.
bool isNumeric(const Value& v) {
  return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Date ||
         v.kind() == Value::Kind::Timestamp;
}

// Compares a field with a literal: numbers by value, texts exactly. NULL is below everything.
int compare(const Value& a, const Value& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
  // With a number on either side, a text is converted first: Int 10 against Text "9" compares 10
  // with 9 and gives 1, where text order would put "10" first.
  if (isNumeric(a) || isNumeric(b)) {
    const auto isDate = [](const Value& v) {
      return v.kind() == Value::Kind::Date || v.kind() == Value::Kind::Timestamp;
    };
    // A date meets a text such as '01.02.2024' as a date, so that < and > order by day.
    const bool byDate = isDate(a) || isDate(b);
    double x, y;
    try {
      x = byDate ? a.toDateTime() : a.toDouble();
      y = byDate ? b.toDateTime() : b.toDouble();
    } catch (const ConversionError&) {
      // When either side does not convert, both are compared as texts, so a bad literal gives an
      // ordering instead of an exception.
      const std::string s = a.toText(), t = b.toText();
      return s < t ? -1 : (s > t ? 1 : 0);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const std::string s = a.toText(), t = b.toText();
  return s < t ? -1 : (s > t ? 1 : 0);
}

std::vector<std::string> splitNames(std::string_view fields) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The condition is <= so the piece after the last ';' is read too; "A; B;" gives A and B, and
  // empty pieces are dropped.
  while (start <= fields.size()) {
    // find returns npos when no ';' is left; min turns that into the end of the text.
    const std::size_t end = std::min(fields.find(';', start), fields.size());
    std::string name(fields.substr(start, end - start));
    // For a piece of spaces only, both erases leave an empty name, which is skipped.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

// A parsed filter: a tree of comparisons joined by AND / OR.
struct Dataset::Filter {
  enum class Op { Eq, Ne, Lt, Gt, Le, Ge, And, Or };
  Op op = Op::Eq;
  // Index into the dataset's columns, resolved once when the filter is parsed; unused by And and
  // Or nodes.
  int column = -1;
  Value literal;
  std::unique_ptr<Filter> left, right;

  bool matches(const std::vector<Value>& row) const {
    switch (op) {
      case Op::And:
        return left->matches(row) && right->matches(row);
      case Op::Or:
        return left->matches(row) || right->matches(row);
      default:
        break;
    }
    const int c = compare(row[static_cast<std::size_t>(column)], literal);
    switch (op) {
      case Op::Eq:
        return c == 0;
      case Op::Ne:
        return c != 0;
      case Op::Lt:
        return c < 0;
      case Op::Gt:
        return c > 0;
      case Op::Le:
        return c <= 0;
      case Op::Ge:
        return c >= 0;
      default:
        return false;
    }
  }
};

namespace {

class FilterParser {
 public:
  FilterParser(std::string_view text, const Dataset& ds) : s_(text), ds_(ds) {}

  // A filter is an OR of ANDs of terms, with parentheses for grouping; anything left after the
  // outer OR is an error.
  std::unique_ptr<Dataset::Filter> parse() {
    auto f = parseOr();
    skipBlanks();
    if (i_ != s_.size()) fail("unexpected text");
    return f;
  }

 private:
  using F = Dataset::Filter;

  [[noreturn]] void fail(const std::string& why) const { throw UsageError("filter '" + std::string(s_) + "': " + why); }
  void skipBlanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Matches case-insensitively and only as a whole word, so an identifier that merely begins with
  // OR or AND is not taken for the keyword.
  bool keyword(std::string_view k) {
    skipBlanks();
    if (s_.size() - i_ < k.size() || !equalsNoCase(s_.substr(i_, k.size()), k)) return false;
    const std::size_t after = i_ + k.size();
    if (after < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[after])) || s_[after] == '_')) return false;
    i_ = after;
    return true;
  }
  std::unique_ptr<F> join(F::Op op, std::unique_ptr<F> l, std::unique_ptr<F> r) {
    auto f = std::make_unique<F>();
    f->op = op;
    f->left = std::move(l);
    f->right = std::move(r);
    return f;
  }
  std::unique_ptr<F> parseOr() {
    auto l = parseAnd();
    while (keyword("OR")) l = join(F::Op::Or, std::move(l), parseAnd());
    return l;
  }
  std::unique_ptr<F> parseAnd() {
    auto l = parseTerm();
    while (keyword("AND")) l = join(F::Op::And, std::move(l), parseTerm());
    return l;
  }
  std::unique_ptr<F> parseTerm() {
    skipBlanks();
    if (i_ < s_.size() && s_[i_] == '(') {
      ++i_;
      auto f = parseOr();
      skipBlanks();
      if (i_ >= s_.size() || s_[i_] != ')') fail("missing ')'");
      ++i_;
      return f;
    }
    auto f = std::make_unique<F>();
    f->column = parseColumn();
    f->op = parseOp();
    f->literal = parseLiteral();
    return f;
  }
  int parseColumn() {
    skipBlanks();
    std::string name;
    // Brackets admit column names that are not a plain run of letters, digits and '_'.
    if (i_ < s_.size() && s_[i_] == '[') {
      const std::size_t e = s_.find(']', i_);
      if (e == std::string_view::npos) fail("missing ']'");
      name = s_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
    } else {
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) name += s_[i_++];
    }
    const int c = ds_.columnIndex(name);
    if (c < 0) fail("unknown column '" + name + "'");
    return c;
  }
  F::Op parseOp() {
    skipBlanks();
    // Two-character operators come first, so "<=" is not read as "<" followed by a stray "=".
    static const std::pair<std::string_view, F::Op> ops[] = {{"<>", F::Op::Ne}, {"<=", F::Op::Le}, {">=", F::Op::Ge},
                                                             {"=", F::Op::Eq},  {"<", F::Op::Lt},  {">", F::Op::Gt}};
    for (const auto& [text, op] : ops) {
      if (s_.substr(i_, text.size()) == text) {
        i_ += text.size();
        return op;
      }
    }
    fail("comparison expected");
  }
  Value parseLiteral() {
    skipBlanks();
    if (i_ < s_.size() && s_[i_] == '\'') {
      std::string v;
      for (++i_; i_ < s_.size(); ++i_) {
        if (s_[i_] == '\'') {
          // A doubled quote inside a text stands for one quote: 'O''Brien' gives O'Brien.
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
            v += '\'';
            ++i_;
            continue;
          }
          ++i_;
          return Value(v);
        }
        v += s_[i_];
      }
      fail("unterminated text");
    }
    std::string num;
    // A number is taken as a run of digits, signs and dots; with a '.' it becomes a Double,
    // otherwise an Int, and a run that does not convert is reported as a UsageError.
    while (i_ < s_.size() &&
           (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '.' || s_[i_] == '+'))
      num += s_[i_++];
    if (num.empty()) fail("value expected");
    try {
      if (num.find('.') != std::string::npos) return Value(Value(num).toDouble());
      return Value(Value(num).toInt());
    } catch (const ConversionError&) { fail("bad number '" + num + "'"); }
  }

  std::string_view s_;
  const Dataset& ds_;
  std::size_t i_ = 0;
};

}  // namespace

// An empty table or empty key list leaves the dataset read-only: requireKey makes every write
// throw.
Dataset::Dataset(Attachment& att, std::string table, std::vector<std::string> keyColumns)
    : att_(&att), table_(std::move(table)), keyColumns_(std::move(keyColumns)) {}

void Dataset::open(Transaction& tx, std::string_view selectSql,
                   const std::vector<std::pair<std::string, Value>>& params) {
  // Discards earlier rows and any pending edit or append before the new select runs.
  close();
  Statement& st = att_->prepare(selectSql);
  // The statement comes from the attachment's shared cache; setAll resets all its parameters to
  // NULL first, so values of an earlier open do not carry over.
  Cursor c = st.setAll(params).open(tx);
  columns_ = st.columns();
  while (c.next()) rows_.push_back(c.row());
  open_ = true;
  applyFilter();
}

void Dataset::close() {
  rows_.clear();
  visible_.clear();
  columns_.clear();
  cur_ = 0;
  open_ = false;
  state_ = State::Browse;
}

int Dataset::columnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (equalsNoCase(columns_[i].name, name)) return static_cast<int>(i);
  return -1;
}

int Dataset::requireColumn(std::string_view name) const {
  const int i = columnIndex(name);
  if (i < 0) throw UsageError("no field " + std::string(name) + " in the dataset of " + table_);
  return i;
}

void Dataset::moveTo(std::size_t visibleIndex) {
  // visible_.size() is allowed and means no current row; field then reads NULL.
  cur_ = std::min(visibleIndex, visible_.size());
}

const Value& Dataset::field(std::string_view name) const {
  return field(static_cast<std::size_t>(requireColumn(name)));
}

const Value& Dataset::field(std::size_t index) const {
  static const Value kNull;
  // While editing or appending, reads see the pending buffer, not the stored row.
  if (state_ != State::Browse) return buffer_.at(index);
  if (cur_ >= visible_.size()) return kNull;
  return rows_[visible_[cur_]].at(index);
}

// Searches only visible rows, in order, and makes the first match current. Values compare as in
// filters, so NULL equals NULL and 5 equals '5'.
bool Dataset::locate(std::string_view fields, const std::vector<Value>& values) {
  const auto names = splitNames(fields);
  if (names.size() != values.size())
    throw UsageError("locate: " + std::to_string(names.size()) + " fields but " + std::to_string(values.size()) +
                     " values");
  std::vector<int> cols;
  // Every name is resolved before searching, so an unknown field throws even when no row would
  // match.
  for (const auto& n : names) cols.push_back(requireColumn(n));
  for (std::size_t v = 0; v < visible_.size(); ++v) {
    const auto& row = rows_[visible_[v]];
    bool all = true;
    for (std::size_t k = 0; k < cols.size() && all; ++k)
      all = compare(row[static_cast<std::size_t>(cols[k])], values[k]) == 0;
    if (all) {
      cur_ = v;
      return true;
    }
  }
  return false;
}

void Dataset::setFilter(std::string_view filter) {
  std::string text(filter);
  if (text.find_first_not_of(' ') == std::string::npos) {
    filter_.reset();
    filterText_.clear();
  } else {
    // Parsing completes before filter_ is assigned; a filter that fails to parse throws and leaves
    // the previous filter and visible rows as they were.
    filter_ = FilterParser(text, *this).parse();
    filterText_ = text;
  }
  applyFilter();
}

void Dataset::applyFilter() {
  // Rebuilds visible_ from all rows and resets the current row to the first visible one.
  visible_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!filter_ || filter_->matches(rows_[i])) visible_.push_back(i);
  cur_ = 0;
}

void Dataset::requireKey() const {
  if (table_.empty() || keyColumns_.empty()) throw UsageError("the dataset has no table or key to write to");
}

void Dataset::edit() {
  requireKey();
  if (cur_ >= visible_.size()) throw UsageError("edit without a current row in " + table_);
  // The buffer starts as a copy of the current row; only columns later passed to setField go into
  // the UPDATE.
  buffer_ = rows_[visible_[cur_]];
  changed_.assign(columns_.size(), false);
  state_ = State::Edit;
}

void Dataset::append() {
  requireKey();
  // columns_ is needed to size the buffer, so append requires an open dataset.
  if (!open_) throw UsageError("append to a closed dataset of " + table_);
  buffer_.assign(columns_.size(), Value());
  changed_.assign(columns_.size(), false);
  state_ = State::Insert;
}

void Dataset::setField(std::string_view name, const Value& value) {
  if (state_ == State::Browse) throw UsageError("setField outside edit or append in " + table_);
  const auto i = static_cast<std::size_t>(requireColumn(name));
  buffer_[i] = value;
  changed_[i] = true;
}

void Dataset::cancel() {
  state_ = State::Browse;
  buffer_.clear();
}

// Key values are bound as K_ parameters while new values use N_, so changing a key column does not
// clash: key ID and a changed NAME give "update T set NAME = :N_NAME where ID = :K_ID".
std::string Dataset::keyCondition(const std::vector<Value>& row, Statement::Params& params) const {
  std::string where;
  for (const auto& k : keyColumns_) {
    where += (where.empty() ? "" : " and ") + k + " = :K_" + k;
    params.emplace_back("K_" + k, row[static_cast<std::size_t>(requireColumn(k))]);
  }
  return where;
}

void Dataset::post(Transaction& tx) {
  if (state_ == State::Browse) return;
  std::string sql;
  Statement::Params params;
  if (state_ == State::Edit) {
    std::string sets;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!changed_[i]) continue;
      sets += (sets.empty() ? "" : ", ") + columns_[i].name + " = :N_" + columns_[i].name;
      params.emplace_back("N_" + columns_[i].name, buffer_[i]);
    }
    // An edit with no changed field issues no SQL and simply returns to Browse.
    if (sets.empty()) {
      cancel();
      return;
    }
    // The key is taken from the stored row, not the buffer, so an edit that changes a key column
    // still finds the old record.
    sql = "update " + table_ + " set " + sets + " where " + keyCondition(rows_[visible_[cur_]], params);
  } else {
    std::string cols, vals;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!changed_[i]) continue;
      cols += (cols.empty() ? "" : ", ") + columns_[i].name;
      vals += (vals.empty() ? ":N_" : ", :N_") + columns_[i].name;
      params.emplace_back("N_" + columns_[i].name, buffer_[i]);
    }
    sql = "insert into " + table_ + " (" + cols + ") values (" + vals + ")";
  }
  // Each distinct SQL text is prepared once through the attachment's cache; if execute throws, the
  // in-memory rows and the edit state stay unchanged.
  att_->prepare(sql).setAll(params).execute(tx);
  if (state_ == State::Edit) {
    // The filter is not re-applied here, so an edited row stays visible until applyFilter runs.
    rows_[visible_[cur_]] = buffer_;
  } else {
    // A new row is shown and made current whether or not it matches the filter.
    rows_.push_back(buffer_);
    visible_.push_back(rows_.size() - 1);
    cur_ = visible_.size() - 1;
  }
  cancel();
}

void Dataset::remove(Transaction& tx) {
  requireKey();
  if (cur_ >= visible_.size()) throw UsageError("delete without a current row in " + table_);
  Statement::Params params;
  const std::string where = keyCondition(rows_[visible_[cur_]], params);
  att_->prepare("delete from " + table_ + " where " + where).setAll(params).execute(tx);
  const std::size_t removed = visible_[cur_];
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(removed));
  visible_.erase(visible_.begin() + static_cast<std::ptrdiff_t>(cur_));
  // Erasing from rows_ shifts later rows down by one, so larger indices in visible_ are lowered:
  // with visible [1,3,4] and row 3 removed, visible becomes [1,3], and cur_ 1 now points at the
  // former row 4.
  for (auto& v : visible_)
    if (v > removed) --v;
  // Removing the last visible row moves the current row back one; removing the only one leaves
  // cur_ at 0 with nothing visible.
  if (cur_ >= visible_.size() && cur_ > 0) cur_ = visible_.size() - 1;
  state_ = State::Browse;
}

}  // namespace db
