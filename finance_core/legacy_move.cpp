#include "finance_core/legacy_move.h"

#include <QFile>

#include "core/json_file.h"
#include "core/py_json.h"
#include "core/py_value.h"
#include "finance_core/db.h"
#include "finance_core/decimal.h"
#include "finance_core/errors.h"
#include "finance_core/models.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"

namespace varnok {

namespace {

// An entry that cannot be stored ends the whole move.
struct Unstorable {};

QString legacy_text(const ordered_json& entry, const char* key, const QString& fallback) {
  const auto it = entry.find(key);
  if (it == entry.end()) return fallback;
  if (it->is_string()) return to_q(it->get<std::string>());
  if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  if (it->is_number()) return py_str(*it);
  throw Unstorable{};
}

QString legacy_decimal(const ordered_json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return QStringLiteral("0");
  if (it->is_number_float()) return Decimal::from_double(it->get<double>()).to_string();
  if (it->is_number_unsigned()) return QString::fromStdString(it->dump());
  if (it->is_number_integer()) return Decimal::from_int(it->get<std::int64_t>()).to_string();
  if (it->is_string()) {
    const QString text = to_q(it->get<std::string>());
    const std::optional<Decimal> value = Decimal::parse(text);
    return value ? value->to_string() : text;
  }
  // null, booleans, lists and objects read as no decimal; keep Python's text of them.
  return py_str(*it);
}

// int(value); what the ledger cannot hold (beyond 64 bits) is unstorable.
qint64 legacy_whole(const ordered_json& entry, const char* key, qint64 fallback) {
  const ordered_json* v = json_member(entry, key);
  if (v == nullptr) return fallback;
  if (const std::optional<qint64> n = py_int(*v, IntOverflow::Refuse)) return *n;
  throw Unstorable{};
}

// Python truthiness of an id value; absent, null, "", 0, false and empty containers count
// as no id.
std::optional<QString> legacy_id(const ordered_json& entry) {
  const auto it = entry.find("id");
  if (it == entry.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) {
    const QString id = to_q(it->get<std::string>());
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
  }
  if (it->is_boolean()) return it->get<bool>() ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
  if (it->is_number()) {
    if (it->get<double>() == 0.0) return std::nullopt;
    return py_str(*it);
  }
  if (it->empty()) return std::nullopt;
  throw Unstorable{};
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the text can hold a non-empty `subscriptions` list. Once moved the key is gone (or an
// empty list), and with thousands of schedule events the file is megabytes that the window would
// wait for. A key hides its letters only behind \u escapes, so a text without them and without
// "subscriptions" other than before an empty list has nothing to move.
bool may_hold_subscriptions(const QByteArray& bytes) {
  if (bytes.contains("\\u")) return true;
  static const QByteArray kKey = QByteArrayLiteral("\"subscriptions\"");
  for (qsizetype at = bytes.indexOf(kKey); at >= 0; at = bytes.indexOf(kKey, at + kKey.size())) {
    qsizetype i = at + kKey.size();
    const auto skip = [&] {
      while (i < bytes.size() && json_space(bytes[i])) ++i;
    };
    const auto next = [&](char c) {
      skip();
      if (i >= bytes.size() || bytes[i] != c) return false;
      ++i;
      return true;
    };
    if (!(next(':') && next('[') && next(']'))) return true;
  }
  return false;
}

}  // namespace

qint64 migrate_from_dashboard_json(FinanceDB& db, const QString& dashboard_path) {
  QFile file(dashboard_path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray bytes = file.readAll();
  file.close();
  // Python's reader refuses a byte-order mark; so do we.
  if (bytes.startsWith("\xEF\xBB\xBF")) return 0;
  if (!may_hold_subscriptions(bytes)) return 0;
  std::optional<ordered_json> root = parse_json(bytes.toStdString());
  if (!root || !root->is_object()) return 0;
  const auto list = root->find("subscriptions");
  if (list == root->end() || !list->is_array() || list->empty()) return 0;

  const QString now = ledger_now();
  FinanceRepository repo(db);
  qint64 inserted = 0;
  try {
    WriteTransaction txn(db.conn());
    for (const ordered_json& entry : *list) {
      if (!entry.is_object()) throw Unstorable{};
      const std::optional<QString> id = legacy_id(entry);
      if (!id || repo.get_plan(*id)) continue;
      Plan plan;
      plan.id = *id;
      plan.name = legacy_text(entry, "name", {});
      plan.category = legacy_text(entry, "category", QStringLiteral("cost"));
      plan.billing_type = legacy_text(entry, "billing_type", QStringLiteral("monthly"));
      plan.amount = legacy_decimal(entry, "amount");
      plan.currency = legacy_text(entry, "currency", QStringLiteral("CNY"));
      plan.start_date = legacy_text(entry, "start_date", ledger_today());
      plan.end_date = legacy_text(entry, "end_date", {});
      plan.day_of_month = legacy_whole(entry, "day_of_month", 1);
      plan.notes = legacy_text(entry, "notes", {});
      plan.tag = legacy_text(entry, "tag", {});
      plan.tax_rate = legacy_decimal(entry, "tax_rate");
      plan.installment_months = legacy_whole(entry, "installment_months", 1);
      plan.interest_rate = legacy_decimal(entry, "interest_rate");
      plan.settled_at = legacy_text(entry, "settled_at", {});
      plan.is_active = true;
      plan.created_at = plan.updated_at = now;
      repo.insert_plan(plan);
      ++inserted;
    }
    txn.commit();
  } catch (const Unstorable&) {
    return 0;
  } catch (const DatabaseError&) {
    return 0;
  }
  root->erase("subscriptions");
  // A failed rewrite keeps the key; the next start finds every id present and tries again.
  write_json_file_py(dashboard_path, *root);
  return inserted;
}

qint64 migrate_from_dashboard_json(const QString& data_dir) {
  FinanceDB db(data_dir + QStringLiteral("/finance.db"));
  return migrate_from_dashboard_json(db, data_dir + QStringLiteral("/dashboard.json"));
}

}  // namespace varnok
