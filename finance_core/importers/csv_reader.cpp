/*
 * Walks the text one character at a time through a five-state machine, gathering characters into a
 * field, fields into a record, and passing each finished record to a callback. The list-returning
 * function uses the same walk with a callback that moves records into its result. One field string
 * and one record list are reused throughout, so each must be empty again before the next begins.
 */
#include "finance_core/importers/csv_reader.h"

namespace varnok {

QList<QStringList> read_csv_records(const QString& text, QChar delimiter, qsizetype max_fields) {
  QList<QStringList> records;
  for_each_csv_record(text, delimiter, max_fields, [&](QStringList& record) { records.append(std::move(record)); });
  return records;
}

void for_each_csv_record(QStringView text, QChar delimiter, qsizetype max_fields,
                         const std::function<void(QStringList& record)>& sink) {
  enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };
  const QChar quote = QLatin1Char('"');
  const QChar newline = QLatin1Char('\n');

  QStringList record;
  QString field;
  State state = State::StartRecord;

  auto end_field = [&] {
    // Checked before the append: with a limit of 3 the third field is stored and the end of a
    // fourth throws.
    if (max_fields > 0 && record.size() >= max_fields) throw CsvTooManyFields{};
    record.append(field);
    field.clear();
  };
  auto end_record = [&] {
    sink(record);
    // The sink may have moved the contents out; clearing makes the list usable again either way.
    record.clear();
    state = State::StartRecord;
  };
  // A delimiter or line break closes the field (and the record); true when `c` was one.
  auto closes_field = [&](QChar c) {
    if (c == delimiter) {
      end_field();
      state = State::StartField;
      return true;
    }
    if (c == newline) {
      end_field();
      end_record();
      return true;
    }
    return false;
  };

  for (const QChar c : text) {
    switch (state) {
      case State::StartRecord:
        // Skips end_field, so a blank line gives zero fields rather than one empty field.
        if (c == newline) {
          end_record();
          break;
        }
        [[fallthrough]];
      case State::StartField:
        if (c == quote) {
          state = State::InQuoted;
        } else if (!closes_field(c)) {
          field.append(c);
          state = State::InField;
        }
        break;
      case State::InField:
        if (!closes_field(c)) field.append(c);
        break;
      case State::InQuoted:
        if (c == quote) {
          state = State::QuoteInQuoted;
        } else {
          field.append(c);
        }
        break;
      case State::QuoteInQuoted:
        if (c == quote) {
          field.append(c);
          state = State::InQuoted;
        } else if (!closes_field(c)) {
          field.append(c);
          state = State::InField;
        }
        break;
    }
  }
  // A final line break has already returned to StartRecord, so no extra record appears. Text
  // ending in "a," stops in StartField and still yields a second, empty field.
  if (state != State::StartRecord) {
    end_field();
    sink(record);
  }
}

}  // namespace varnok
