/*
 * Turns the bytes of a statement export into import rows. detect_and_parse_csv decodes the file,
 * recognises the service from the text and file name, and passes the text to that service's
 * parser. A parser such as Alipay's calls back into read_statement_records for the records, takes
 * columns by name and builds rows with make_import_row. The records share one column table and
 * hold only their non-empty values, yet raw_text can still print every column.
 */
#include "finance_core/importers/base.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#include "core/paths.h"
#include "core/py_repr.h"
#include "core/text_util.h"
#include "finance_core/decimal.h"
#include "finance_core/importers/alipay.h"
#include "finance_core/importers/csv_reader.h"
#include "finance_core/importers/stripe.h"
#include "finance_core/importers/wechat.h"
#include "finance_core/importers/wise.h"

namespace varnok {
namespace {

std::optional<QString> decode_strict(const QByteArray& bytes, const char* encoding) {
  // Stateless makes a character cut off at the end of the input an error instead of state kept for
  // a next call. ConvertInitialBom keeps a byte-order mark as a character, so dropping it is left
  // to decode_statement_bytes.
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // An encoding this Qt build does not offer counts as a failed attempt, and the caller goes on to
  // the next one.
  if (!decoder.isValid()) return std::nullopt;
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// ICU's GBK maps bytes that GBK leaves undefined (0xFF, the user-defined areas) into the private
// use area instead of failing; such text is not GBK and goes on to GB18030.
bool has_private_use(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) return true;
  }
  return false;
}

}  // namespace

QString decode_statement_bytes(const QByteArray& bytes) {
  const QByteArray bom("\xEF\xBB\xBF", 3);
  const QByteArray body = bytes.startsWith(bom) ? bytes.mid(3) : bytes;
  // UTF-8 comes first because its strict form rarely accepts text in another encoding, while the
  // bytes of Chinese UTF-8 text can also pass as GBK.
  if (auto text = decode_strict(body, "UTF-8")) return *text;
  if (auto text = decode_strict(bytes, "GBK"); text && !has_private_use(*text)) return *text;
  if (auto text = decode_strict(bytes, "GB18030")) return *text;
  // Last resort: it does not fail, so a damaged file still reaches detection with its unreadable
  // bytes replaced.
  QStringDecoder lenient(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return lenient.decode(body);
}

// The checks run from Chinese column names to looser hints, and the first match wins. An empty
// result makes detect_and_parse_csv refuse the file.
QString detect_statement_source(const QString& text, const QString& file_name) {
  auto has = [&](const char* needle) { return text.contains(QString::fromUtf8(needle)); };
  // The order number columns tell the two apart: WeChat's 交易单号 is not a substring of Alipay's
  // 交易订单号, so an Alipay header does not match here.
  if (has("微信支付账单明细") || (has("交易时间") && has("收/支") && has("交易单号"))) return wechat::SOURCE;
  if (has("支付宝交易明细") ||
      (has("交易时间") && has("交易订单号") && text.left(800).contains(QString::fromUtf8("支付宝")))) {
    return alipay::SOURCE;
  }
  const QString lower = text.toLower();
  const QString lower_name = file_name.toLower();
  if (lower.contains(QLatin1String("balance_transaction_id")) ||
      (lower_name.contains(QLatin1String("stripe")) && lower.contains(QLatin1String("amount")))) {
    return stripe::SOURCE;
  }
  // As above, only the head is searched, so a payment to Wise further down does not make the file
  // a Wise export.
  const QString head = lower.left(2000);
  if (head.contains(QLatin1String("transferwise")) || head.contains(QLatin1String("wise.com")) ||
      lower_name.startsWith(QLatin1String("wise"))) {
    return wise::SOURCE;
  }
  return {};
}

QString compute_raw_hash(const QString& source, const QString& date, const QString& amount,
                         const QString& currency, const QString& counterparty) {
  // The texts are joined unnormalised, so "10.0" and "10.00" give different keys. Changing the
  // order or the separator would stop new rows from matching hashes already stored with
  // transactions.
  const QString joined = QStringList{source, date, amount, currency, counterparty}.join(QLatin1Char('|'));
  return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

ParsedStatement detect_and_parse_csv(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileSystemError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  const QByteArray bytes = file.readAll();
  // readAll reports no failure itself; without this check a read that broke off would be parsed as
  // a shorter statement.
  if (file.error() != QFileDevice::NoError) {
    throw FileSystemError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  const QString text = decode_statement_bytes(bytes);
  const QString name = QFileInfo(path).fileName();
  const QString source = detect_statement_source(text, name);
  try {
    if (source == wechat::SOURCE) return {source, wechat::parse_wechat_csv(text)};
    if (source == alipay::SOURCE) return {source, alipay::parse_alipay_csv(text)};
    if (source == stripe::SOURCE) return {source, stripe::parse_stripe_csv(text)};
    if (source == wise::SOURCE) return {source, wise::parse_wise_csv(text)};
  } catch (const StatementTooWide& e) {
    // The readers do not know the file name, so the message is rebuilt from the limit alone:
    // "Statement has more than 512 columns" becomes "Statement file a.csv has more than 512
    // columns".
    throw InvalidArgument(QStringLiteral("Statement file ") + name + QStringLiteral(" has ") + e.limit());
  }
  throw InvalidArgument(QString::fromUtf8("无法识别 CSV 格式: ") + name);
}

ParsedStatement parse_csv_file(const QString& path) { return detect_and_parse_csv(path); }

namespace importers {

StatementRecord::StatementRecord(int index, QSharedPointer<const StatementColumns> columns,
                                 QList<StatementValue> values)
    : index_(index), columns_(std::move(columns)), values_(std::move(values)) {}

QString StatementRecord::value_at(qsizetype slot) const {
  // The binary search relies on values being ascending by slot, which read_statement_records
  // ensures by sorting. A slot that is not stored means the cell was empty or absent.
  const auto it = std::lower_bound(values_.cbegin(), values_.cend(), slot,
                                   [](const StatementValue& v, qsizetype s) { return v.slot < s; });
  return it != values_.cend() && it->slot == slot ? it->text : QString();
}

QString StatementRecord::value(const QString& name) const {
  const auto it = columns_->position.constFind(name);
  return it == columns_->position.constEnd() ? QString() : value_at(*it);
}

QString StatementRecord::either(std::initializer_list<const char*> names) const {
  for (const char* name : names) {
    const auto it = columns_->position.constFind(QString::fromUtf8(name));
    // Stops at the first column that exists: with an empty 金额 beside a filled 金额（元）, the result is
    // empty. first_non_empty would go on to the second.
    if (it != columns_->position.constEnd()) return value_at(*it);
  }
  return {};
}

QString StatementRecord::first_non_empty(std::initializer_list<const char*> names) const {
  for (const char* name : names) {
    const QString v = value(QString::fromUtf8(name));
    if (!v.isEmpty()) return v;
  }
  return {};
}

QString StatementRecord::raw_text() const {
  static const QString kEmpty = QStringLiteral("''");
  static const QString kSeparator = QStringLiteral(", ");
  QStringList values;
  values.reserve(values_.size());
  // Starts with the two braces and adds up an upper bound of the text, so the string is allocated
  // once.
  qsizetype size = 2;
  for (const QString& name : columns_->quoted) size += name.size() + kEmpty.size() + kSeparator.size();
  for (const StatementValue& v : values_) {
    values.append(py_repr(v.text));
    size += values.last().size();
  }
  QString out;
  out.reserve(size);
  out += QLatin1Char('{');
  // Values and columns are both in slot order, so one cursor walks the stored values while the
  // loop visits each column. With columns a and b and only a filled with x, the result is {'a':
  // 'x', 'b': ''}.
  auto next = values_.cbegin();
  for (qsizetype i = 0; i < columns_->quoted.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += columns_->quoted[i];
    if (next != values_.cend() && next->slot == i) {
      out += values[next - values_.cbegin()];
      ++next;
    } else {
      out += kEmpty;
    }
  }
  out += QLatin1Char('}');
  return out;
}

namespace {

// UTF-8 length of a line, counted without encoding it.
qsizetype utf8_length(QStringView line) {
  qsizetype n = 0;
  for (const QChar c : line) {
    const char16_t u = c.unicode();
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;  // a pair makes 4
  }
  return n;
}

}  // namespace

// Works in two passes: the first goes over all lines, checks their length and finds the header;
// the second reads CSV records from the header on.
QList<StatementRecord> read_statement_records(const QString& text, const StatementLayout& layout) {
  QString normalised = text;
  // "\r\n" has to be replaced first, or each such line end would turn into two. The views below
  // point into this string, so it must stay unchanged until the reading is done.
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The header line is found by lines; the records are read from its start on, in place.
  QStringView body(normalised);
  qsizetype header_start = 0;
  QStringView header_line;
  // Without a header test the first line is the header. If a test is given but no line passes,
  // header_start stays 0 and the first line is used as well.
  bool header_found = !layout.is_header;
  // The bound includes body.size() so that empty text still gives one empty line; the step past
  // `end` then ends the loop.
  for (qsizetype start = 0; start <= body.size();) {
    qsizetype end = body.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = body.size();
    const QStringView line = body.sliced(start, end - start);
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so a line of up to a third of the limit cannot
    // exceed it and the exact count is skipped.
    if (line.size() > MAX_STATEMENT_LINE_BYTES / 3 && utf8_length(line) > MAX_STATEMENT_LINE_BYTES) {
      throw StatementTooWide(QStringLiteral("a line longer than 1 MiB"));
    }
    if (start == 0) header_line = line;
    if (!header_found && layout.is_header(line.toString())) {
      header_found = true;
      header_start = start;
      header_line = line;
    }
    start = end + 1;
  }
  const QChar delimiter = layout.delimiter ? layout.delimiter(header_line.toString()) : QLatin1Char(',');

  auto columns = QSharedPointer<StatementColumns>::create();
  // Header positions to column slots; a name that repeats keeps its first place, and the value
  // of its last column wins. An empty name has no slot.
  QList<qsizetype> slot_of_field;
  QList<qsizetype> winner_of_slot;
  bool have_header = false;
  qsizetype cells = 0;
  qsizetype row_text = 0;
  qsizetype empty_row_text = 0;
  QList<StatementRecord> out;
  int index = 0;
  // Fills the two index tables. For the header "a,b,a" the slots are a=0 and b=1, slot_of_field is
  // 0,1,0 and winner_of_slot is 2,1, so the value of a is read from the third field.
  auto read_header = [&](const QStringList& fields) {
    for (qsizetype c = 0; c < fields.size(); ++c) {
      const QString name = layout.column_name ? layout.column_name(fields[c]) : py_strip(fields[c]);
      qsizetype slot = -1;
      if (!name.isEmpty()) {
        const auto it = columns->position.constFind(name);
        if (it != columns->position.constEnd()) {
          slot = *it;
          winner_of_slot[slot] = c;
        } else {
          slot = columns->names.size();
          columns->position.insert(name, slot);
          columns->names.append(name);
          columns->quoted.append(py_repr(name) + QStringLiteral(": "));
          winner_of_slot.append(c);
          // The 4 stands for the two quotes of an empty value and the two characters of the
          // separator. The last column has no separator, which offsets the two braces, so the sum
          // is the exact length of raw_text for an empty record.
          empty_row_text += columns->quoted.last().size() + 4;
        }
      }
      slot_of_field.append(slot);
    }
  };
  auto read_record = [&](const QStringList& fields) {
    // Counts the header's columns whatever the record's own width, since raw_text prints them all.
    // With 512 columns, 3906 records make 1,999,872 cells and pass; the next one throws.
    cells += columns->names.size();
    if (cells > MAX_STATEMENT_CELLS) {
      throw StatementTooWide(QStringLiteral("more than %1 cells").arg(MAX_STATEMENT_CELLS));
    }
    row_text += empty_row_text;
    QList<StatementValue> values;
    // Fields beyond the header are ignored, and columns the record does not reach read as empty.
    const qsizetype width = std::min(fields.size(), slot_of_field.size());
    for (qsizetype c = 0; c < width; ++c) {
      const qsizetype slot = slot_of_field[c];
      if (slot < 0 || winner_of_slot[slot] != c) continue;
      QString value = py_strip(fields[c]);
      if (value.isEmpty()) continue;
      row_text += value.size();
      values.append({slot, std::move(value)});
    }
    if (row_text > MAX_STATEMENT_ROW_TEXT) throw StatementTooWide(QStringLiteral("more than 64 MiB of row text"));
    // A repeated name's value sits at its last column, which may come after later names' slots.
    std::sort(values.begin(), values.end(),
              [](const StatementValue& a, const StatementValue& b) { return a.slot < b.slot; });
    // The index counts data records from 0; the header and empty lines take none.
    out.append(StatementRecord(index++, columns, std::move(values)));
  };
  try {
    for_each_csv_record(body.sliced(header_start), delimiter, MAX_STATEMENT_COLUMNS, [&](QStringList& fields) {
      // The first record from header_start on is the header itself, so the tables exist before
      // read_record needs them.
      if (!have_header) {
        have_header = true;
        read_header(fields);
      } else if (!fields.isEmpty()) {
        read_record(fields);
      }
    });
  } catch (const CsvTooManyFields&) {
    throw StatementTooWide(QStringLiteral("more than %1 columns").arg(MAX_STATEMENT_COLUMNS));
  }
  return out;
}

QString join_description(std::initializer_list<QString> parts) {
  QStringList kept;
  for (const QString& p : parts) {
    if (!p.isEmpty()) kept.append(p);
  }
  return kept.join(QStringLiteral(" | "));
}

QString external_id_or(const QString& id, const QString& made_up) {
  return code_point_left(id.isEmpty() ? made_up : id, 512);
}

// "2024-03-05 12:30:00" gives "2024-03-05"; shorter text is returned whole.
QString date_part(const QString& time_text) { return code_point_left(time_text, 10); }

QString decimal_text_or_zero(const QString& cleaned) {
  if (cleaned.isEmpty()) return QStringLiteral("0");
  const std::optional<Decimal> d = Decimal::parse(cleaned);
  // Money in the ledger is finite and below 10**15: "NaN", "inf" or "1e999" in a cell is as
  // unreadable as letters.
  return d && d->is_ledger_amount() ? d->to_string() : QStringLiteral("0");
}

std::optional<SignedAmount> read_signed_amount(const QString& text, bool divide_large) {
  QString cleaned = text;
  cleaned.remove(QLatin1Char(','));
  std::optional<Decimal> d = Decimal::parse(cleaned);
  // The ledger limit is tested before the division, so a huge amount is refused even if a
  // hundredth of it would fit.
  if (!d || !d->is_ledger_amount()) return std::nullopt;
  // Stripe writes some amounts in cents; nothing real is that large in whole units.
  static const Decimal kCentsAbove = *Decimal::parse(QStringLiteral("1000000000"));
  // "-1,500,000,000" is above the bound in magnitude and becomes 15,000,000 with `negative` set;
  // exactly 1,000,000,000 is left as it is.
  if (divide_large && Decimal::compare(d->abs(), kCentsAbove) > 0) d = d->divided_by_power_of_ten(2);
  return SignedAmount{d->abs().to_string(), Decimal::compare(*d, Decimal()) < 0};
}

// The status and row index set here are provisional, as create_import_batch sets both again when
// the row is staged. The raw hash covers neither the external id nor the direction.
ImportRow make_import_row(const StatementRecord& record, const ImportRowFields& f) {
  ImportRow row;
  row.external_source = f.source;
  row.external_id = f.external_id;
  row.amount = f.amount;
  row.currency = f.currency;
  row.direction = f.direction;
  row.date = f.date;
  row.counterparty = f.counterparty;
  row.description = f.description;
  row.raw_text = record.raw_text();
  row.status = QStringLiteral("pending");
  row.row_index = record.index();
  row.raw_hash = compute_raw_hash(f.source, f.date, f.amount, f.currency, f.counterparty);
  return row;
}

}  // namespace importers
}  // namespace varnok
