#pragma once
// Statement importers: decoding of an export, detection of its service, the rows' duplicate key,
// and the record reading shared by the service parsers.
#include "finance_core/errors.h"
#include "finance_core/models.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>

namespace varnok {

// What an importer read from one export: its source label ("wechat_csv", ...) and its rows.
struct ParsedStatement {
  QString source;
  QList<ImportRow> rows;
};

// UTF-8 (a leading byte-order mark dropped), else GBK, else GB18030, else UTF-8 with U+FFFD.
QString decode_statement_bytes(const QByteArray& bytes);

// The source label of the service that wrote a decoded export, or empty when none is recognised.
QString detect_statement_source(const QString& text, const QString& file_name);

// Duplicate key of a statement row: SHA-256 of "source|date|amount|currency|counterparty" (UTF-8,
// texts as given) as 64 lower-case hexadecimal digits.
QString compute_raw_hash(const QString& source, const QString& date, const QString& amount,
                         const QString& currency, const QString& counterparty);

// Limits of a statement: more columns in a record, or a longer line (UTF-8 bytes), is refused;
// so is a statement whose data records times header columns make more cells, or whose rows'
// `raw_text` would take more characters, since every row repeats every column of the header.
inline constexpr qsizetype MAX_STATEMENT_COLUMNS = 512;
inline constexpr qsizetype MAX_STATEMENT_LINE_BYTES = 1024 * 1024;
inline constexpr qsizetype MAX_STATEMENT_CELLS = 2'000'000;
inline constexpr qsizetype MAX_STATEMENT_ROW_TEXT = 64 * 1024 * 1024;

// A statement beyond those limits; `what()` names the limit, detect_and_parse_csv adds the file.
class StatementTooWide : public InvalidArgument {
 public:
  explicit StatementTooWide(const QString& limit)
      : InvalidArgument(QStringLiteral("Statement has ") + limit), limit_(limit) {}
  const QString& limit() const { return limit_; }

 private:
  QString limit_;
};

// Reads and decodes the file, detects its service and parses it. Throws InvalidArgument
// ("无法识别 CSV 格式: " and the file name) for an unknown export or "Statement file {name} has
// more than 512 columns" (or "a line longer than 1 MiB", "more than 2000000 cells", "more than
// 64 MiB of row text"), FileSystemError when unreadable.
ParsedStatement detect_and_parse_csv(const QString& path);

// The statement import's entry point; the same as detect_and_parse_csv.
ParsedStatement parse_csv_file(const QString& path);

namespace importers {

// How a service lays out its export.
struct StatementLayout {
  std::function<bool(const QString& line)> is_header;          // empty: the first line
  std::function<QChar(const QString& header_line)> delimiter;  // empty: comma
  std::function<QString(const QString& name)> column_name;     // normalises a header name
};

// The header's distinct non-empty column names in first-place order, shared by its records.
struct StatementColumns {
  QStringList names;
  QHash<QString, qsizetype> position;  // name -> index in `names`
  QStringList quoted;                  // py_repr of each name followed by ": "
};

// A column's value in one record; columns whose value is empty are not stored.
struct StatementValue {
  qsizetype slot = 0;  // index in StatementColumns::names
  QString text;
};

// One data record of an export: column name to trimmed value, over the header's columns.
class StatementRecord {
 public:
  // `values` holds the non-empty trimmed values, ascending by slot.
  StatementRecord(int index, QSharedPointer<const StatementColumns> columns, QList<StatementValue> values);

  int index() const { return index_; }
  bool has_column(const QString& name) const { return columns_->position.contains(name); }
  QString value(const QString& name) const;
  // The value of the first listed column that the header has (even when empty), else empty.
  QString either(std::initializer_list<const char*> names) const;
  // The first non-empty value among the listed columns, else empty.
  QString first_non_empty(std::initializer_list<const char*> names) const;
  const QStringList& columns() const { return columns_->names; }
  // {'name': 'value', ...} over every column of the header, in header order.
  QString raw_text() const;

 private:
  QString value_at(qsizetype slot) const;

  int index_;
  QSharedPointer<const StatementColumns> columns_;
  QList<StatementValue> values_;
};

// Cuts the text into lines, finds the header and reads the records after it. Empty lines are
// skipped and use up no index. Throws StatementTooWide beyond the limits above, as soon as one
// is passed. Memory grows with the text, not with its records times the header's columns.
QList<StatementRecord> read_statement_records(const QString& text, const StatementLayout& layout);

// Non-empty parts joined by " | ".
QString join_description(std::initializer_list<QString> parts);

// The first 512 characters of the service's id, else of the made-up id.
QString external_id_or(const QString& id, const QString& made_up);

// First 10 characters of a time text.
QString date_part(const QString& time_text);

// An amount whose characters `strip` already removed: "0" when empty, not a decimal or no ledger
// amount (not finite, or 10**15 or more in magnitude), else its decimal text.
QString decimal_text_or_zero(const QString& cleaned);

// A signed statement amount: commas removed, read as a decimal; empty when it is no decimal or
// no ledger amount (NaN, infinite, 10**15 or more in magnitude). With `divide_large`, a value
// above 1,000,000,000 in absolute value is then divided by 100.
struct SignedAmount {
  QString magnitude;  // decimal text of the absolute value
  bool negative = false;
};
std::optional<SignedAmount> read_signed_amount(const QString& text, bool divide_large);

// What a parser reads out of one statement record.
struct ImportRowFields {
  QString source;
  QString external_id;
  QString amount;
  QString currency;
  QString direction;
  QString date;
  QString counterparty;
  QString description;
};

// A pending row of `record` with `fields`; raw_hash from the row's own fields.
ImportRow make_import_row(const StatementRecord& record, const ImportRowFields& fields);

}  // namespace importers
}  // namespace varnok
