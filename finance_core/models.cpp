/*
 * Lists the ledger's allowed words and converts accounts, transactions and plans to one-line JSON
 * and back; it also makes ids and timestamps. Writing chains calls on ImageWriter, which fixes the
 * member order. Reading takes a parsed object and picks members by name, with defaults for absent
 * ones. Member names are spelled out separately in each direction, so a new or renamed field must
 * change in both functions for its type.
 */
#include "finance_core/models.h"

#include <QDateTime>
#include <QUuid>

#include "core/clock.h"
#include "core/py_value.h"
#include "finance_core/errors.h"

namespace varnok {

const QStringList ACCOUNT_TYPES = {"wechat_wallet", "alipay",         "bank_card", "wise_balance",
                                   "stripe_balance", "cash",          "credit_card", "other"};
const QStringList TRANSACTION_DIRECTIONS = {"income", "expense", "transfer"};
const QStringList TRANSACTION_STATUSES = {"posted", "pending", "void"};
// The wechat_csv, wise_csv and stripe_csv entries must stay the same as the SOURCE constants of
// those importers.
const QStringList TRANSACTION_SOURCES = {"wechat_csv", "alipay_csv", "wise_csv", "stripe_csv",
                                         "manual",     "ai",         "api"};
const QStringList PLAN_CATEGORIES = {"cost", "income", "debt"};
const QStringList PLAN_BILLING_TYPES = {"monthly", "quarterly", "yearly", "once"};
const QStringList IMPORT_BATCH_STATUSES = {"pending", "reviewing", "committed", "cancelled"};
// "pending" is also the status an ImportRow starts with.
const QStringList IMPORT_ROW_STATUSES = {"pending",   "approved",  "rejected",
                                         "committed", "duplicate", "duplicate_warning"};
const QStringList COMMIT_OPERATIONS = {
    "create_account", "update_account", "create_transaction", "void_transaction",
    "bulk_void_posted", "create_transfer", "create_plan", "update_plan", "delete_plan",
    "import_batch", "undo_commit", "restore_backup", "migration"};
const QStringList COMMIT_STATUSES = {"committed", "undone"};

namespace {

// One-line JSON object writer: ", " and ": " separators, non-ASCII kept, RFC 8259 escapes.
class ImageWriter {
 public:
  // Members come out in call order and keys are not compared, so a chain must name each key once.
  ImageWriter& text(const char* key, const QString& value) {
    begin(key);
    quote(value);
    return *this;
  }
  ImageWriter& integer(const char* key, qint64 value) {
    begin(key);
    out_ += QString::number(value);
    return *this;
  }
  ImageWriter& boolean(const char* key, bool value) {
    begin(key);
    out_ += value ? QLatin1String("true") : QLatin1String("false");
    return *this;
  }
  // Needs at least one member written before it, because begin supplies the opening brace. The
  // closing brace goes on a copy, leaving out_ as it was.
  QString finish() { return out_ + QLatin1Char('}'); }

 private:
  void begin(const char* key) {
    // Empty output marks the first member, which opens the object; later ones are preceded by the
    // separator.
    out_ += out_.isEmpty() ? QStringLiteral("{") : QStringLiteral(", ");
    quote(QLatin1String(key));
    out_ += QLatin1String(": ");
  }
  void quote(const QString& value) {
    out_ += QLatin1Char('"');
    // Goes through UTF-16 units. Both halves of a surrogate pair are well above 0x20, so they pass
    // through unchanged and stay together.
    for (QChar c : value) {
      switch (c.unicode()) {
        case '"': out_ += QLatin1String("\\\""); break;
        case '\\': out_ += QLatin1String("\\\\"); break;
        case '\n': out_ += QLatin1String("\\n"); break;
        case '\r': out_ += QLatin1String("\\r"); break;
        case '\t': out_ += QLatin1String("\\t"); break;
        case '\b': out_ += QLatin1String("\\b"); break;
        case '\f': out_ += QLatin1String("\\f"); break;
        default:
          if (c.unicode() < 0x20) {
            out_ += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
          } else {
            out_ += c;
          }
      }
    }
    out_ += QLatin1Char('"');
  }
  QString out_;
};

QString member_text(const ordered_json& image, const char* key, const QString& fallback = {}) {
  const ordered_json* v = json_member(image, key);
  // Absent and null differ: a missing amount read with fallback "0" gives "0", while a null one
  // gives empty text. A number gives its JSON text, so 12 reads as "12".
  if (v == nullptr) return fallback;
  if (v->is_string()) return to_q(v->get<std::string>());
  if (v->is_null()) return QString();
  return QString::fromStdString(v->dump());
}

// int(value); beyond 64 bits the ledger cannot hold it.
qint64 member_int(const ordered_json& image, const char* key, qint64 fallback) {
  const ordered_json* v = json_member(image, key);
  if (v == nullptr) return fallback;
  if (const std::optional<qint64> n = py_int(*v, IntOverflow::Refuse)) return *n;
  // The fallback is for absent members only. A present value that cannot be converted throws, so a
  // damaged image is not quietly read as the default.
  throw InvalidArgument(QStringLiteral("%1 must be a whole number").arg(QLatin1String(key)));
}

// false, 0, an empty text and null are false; anything else is true.
bool member_truth(const ordered_json& image, const char* key, bool fallback) {
  const ordered_json* v = json_member(image, key);
  // An image without is_active therefore reads as active, while one holding null reads as
  // inactive.
  return v == nullptr ? fallback : py_truthy(*v);
}

// Called before any member is read, so a list or a bare number is refused instead of being read as
// a record.
void require_object(const ordered_json& image) {
  if (!image.is_object()) throw InvalidArgument(QStringLiteral("Audit image is not an object"));
}

}  // namespace

// The balance is written as quoted text, which keeps its exact digits: "10.50" does not turn into
// 10.5.
QString to_json_image(const Account& r) {
  return ImageWriter()
      .text("id", r.id).text("name", r.name).text("account_type", r.account_type)
      .text("currency", r.currency).text("balance", r.balance).text("notes", r.notes)
      .boolean("is_active", r.is_active).text("created_at", r.created_at)
      .text("updated_at", r.updated_at)
      .finish();
}

QString to_json_image(const Transaction& r) {
  return ImageWriter()
      .text("id", r.id).text("direction", r.direction).text("amount", r.amount)
      .text("currency", r.currency).text("date", r.date).text("account_id", r.account_id)
      .text("to_account_id", r.to_account_id).text("counterparty", r.counterparty)
      .text("description", r.description).text("category", r.category).text("tag", r.tag)
      .text("status", r.status).text("source", r.source)
      .text("import_batch_id", r.import_batch_id).text("external_id", r.external_id)
      .text("raw_hash", r.raw_hash).text("notes", r.notes).text("created_at", r.created_at)
      .text("updated_at", r.updated_at)
      .finish();
}

// Only the day and the month count are written as JSON numbers; amounts and rates stay text to
// keep their digits. plan_from_json reads the two numbers back through member_int.
QString to_json_image(const Plan& r) {
  return ImageWriter()
      .text("id", r.id).text("name", r.name).text("category", r.category)
      .text("billing_type", r.billing_type).text("amount", r.amount).text("currency", r.currency)
      .text("start_date", r.start_date).text("end_date", r.end_date)
      .integer("day_of_month", r.day_of_month).text("notes", r.notes).text("tag", r.tag)
      .text("tax_rate", r.tax_rate).integer("installment_months", r.installment_months)
      .text("interest_rate", r.interest_rate).text("settled_at", r.settled_at)
      .boolean("is_active", r.is_active).text("created_at", r.created_at)
      .text("updated_at", r.updated_at)
      .finish();
}

// Absent members do not fail the read: type, currency, balance and activity have defaults, and the
// rest become empty text.
Account account_from_json(const ordered_json& j) {
  require_object(j);
  Account r;
  r.id = member_text(j, "id");
  r.name = member_text(j, "name");
  r.account_type = member_text(j, "account_type", QStringLiteral("other"));
  r.currency = member_text(j, "currency", QStringLiteral("CNY"));
  r.balance = member_text(j, "balance", QStringLiteral("0"));
  r.notes = member_text(j, "notes");
  r.is_active = member_truth(j, "is_active", true);
  r.created_at = member_text(j, "created_at");
  r.updated_at = member_text(j, "updated_at");
  return r;
}

// No member here is read as a number, so past the object check a wrongly typed value becomes text
// and does not throw.
Transaction transaction_from_json(const ordered_json& j) {
  require_object(j);
  Transaction r;
  r.id = member_text(j, "id");
  r.direction = member_text(j, "direction", QStringLiteral("expense"));
  r.amount = member_text(j, "amount", QStringLiteral("0"));
  r.currency = member_text(j, "currency", QStringLiteral("CNY"));
  r.date = member_text(j, "date");
  r.account_id = member_text(j, "account_id");
  r.to_account_id = member_text(j, "to_account_id");
  r.counterparty = member_text(j, "counterparty");
  r.description = member_text(j, "description");
  r.category = member_text(j, "category");
  r.tag = member_text(j, "tag");
  r.status = member_text(j, "status", QStringLiteral("posted"));
  r.source = member_text(j, "source", QStringLiteral("manual"));
  r.import_batch_id = member_text(j, "import_batch_id");
  r.external_id = member_text(j, "external_id");
  r.raw_hash = member_text(j, "raw_hash");
  r.notes = member_text(j, "notes");
  r.created_at = member_text(j, "created_at");
  r.updated_at = member_text(j, "updated_at");
  return r;
}

// The defaults for category, billing, currency, amounts and counts equal those in
// migrate_from_dashboard_json, so change them together. An absent start_date stays empty here,
// whereas that move fills in today.
Plan plan_from_json(const ordered_json& j) {
  require_object(j);
  Plan r;
  r.id = member_text(j, "id");
  r.name = member_text(j, "name");
  r.category = member_text(j, "category", QStringLiteral("cost"));
  r.billing_type = member_text(j, "billing_type", QStringLiteral("monthly"));
  r.amount = member_text(j, "amount", QStringLiteral("0"));
  r.currency = member_text(j, "currency", QStringLiteral("CNY"));
  r.start_date = member_text(j, "start_date");
  r.end_date = member_text(j, "end_date");
  // Can throw InvalidArgument, as can installment_months, so callers must expect a plan to be
  // refused even when the image is an object.
  r.day_of_month = member_int(j, "day_of_month", 1);
  r.notes = member_text(j, "notes");
  r.tag = member_text(j, "tag");
  r.tax_rate = member_text(j, "tax_rate", QStringLiteral("0"));
  r.installment_months = member_int(j, "installment_months", 1);
  r.interest_rate = member_text(j, "interest_rate", QStringLiteral("0"));
  r.settled_at = member_text(j, "settled_at");
  r.is_active = member_truth(j, "is_active", true);
  r.created_at = member_text(j, "created_at");
  r.updated_at = member_text(j, "updated_at");
  return r;
}

std::optional<ordered_json> parse_json_image(const QString& text) {
  // Empty text means there is no image, so it gives no value without reaching the parser.
  if (text.isEmpty()) return std::nullopt;
  return parse_json(text.toStdString());
}

// A random UUID in its 36-character hyphenated form; uniqueness rests on randomness, not on a
// lookup in the ledger.
QString new_ledger_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString ledger_now() {
  // Local time to the second with no offset, such as "2024-03-05T09:07:02", so two calls within
  // one second give equal text. It reads the system clock directly, so a date fixed through
  // clock_today does not move it.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// "Today" is a rule (an empty date means today), so it follows the clock that tests fix.
QString ledger_today() { return clock_today().toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace varnok
