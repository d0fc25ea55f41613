#pragma once
// The ledger's records, one per table, with their value tables and JSON images.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json_file.h"

namespace varnok {

struct Account {
  QString id;
  QString name;
  QString account_type;
  QString currency;
  QString balance;
  QString notes;
  bool is_active = true;
  QString created_at;
  QString updated_at;
  bool operator==(const Account&) const = default;
};

struct Transaction {
  QString id;
  QString direction;
  QString amount;
  QString currency;
  QString date;
  QString account_id;
  QString to_account_id;
  QString counterparty;
  QString description;
  QString category;
  QString tag;
  QString status = QStringLiteral("posted");
  QString source = QStringLiteral("manual");
  QString import_batch_id;
  QString external_id;
  QString raw_hash;
  QString notes;
  QString created_at;
  QString updated_at;
  bool operator==(const Transaction&) const = default;
};

struct Plan {
  QString id;
  QString name;
  QString category;
  QString billing_type;
  QString amount;
  QString currency;
  QString start_date;
  QString end_date;
  qint64 day_of_month = 1;
  QString notes;
  QString tag;
  QString tax_rate = QStringLiteral("0");
  qint64 installment_months = 1;
  QString interest_rate = QStringLiteral("0");
  QString settled_at;
  bool is_active = true;
  QString created_at;
  QString updated_at;
  bool operator==(const Plan&) const = default;
};

struct ImportBatch {
  QString id;
  QString source;
  QString status = QStringLiteral("pending");
  qint64 row_count = 0;
  qint64 committed_count = 0;
  qint64 skipped_count = 0;
  QString notes;
  QString created_at;
  QString updated_at;
  QString commit_id;
  bool operator==(const ImportBatch&) const = default;
};

struct ImportRow {
  QString id;
  QString batch_id;
  QString external_source;
  QString external_id;
  QString raw_hash;
  QString amount;
  QString currency;
  QString direction;
  QString date;
  QString counterparty;
  QString description;
  QString category;
  QString tag;
  QString raw_text;
  QString status = QStringLiteral("pending");
  QString duplicate_of_id;
  QString suggested_account_id;
  QString notes;
  QString ai_confidence;
  QString ai_reason;
  QString ai_question;
  qint64 row_index = 0;
  bool operator==(const ImportRow&) const = default;
};

struct PlanMatch {
  QString id;
  QString plan_id;
  QString transaction_id;
  QString match_type = QStringLiteral("auto");
  QString notes;
  QString created_at;
  bool operator==(const PlanMatch&) const = default;
};

struct LedgerCommit {
  QString id;
  QString operation;
  QString description;
  qint64 affected_rows = 0;
  QString status = QStringLiteral("committed");
  QString idempotency_key;
  QString created_at;
  QString undone_at;
  QString undone_by_commit_id;
  bool operator==(const LedgerCommit&) const = default;
};

struct AuditEvent {
  QString id;
  QString commit_id;
  QString entity_type;
  QString entity_id;
  QString action;
  QString before_json;
  QString after_json;
  QString created_at;
  bool operator==(const AuditEvent&) const = default;
};

struct BackupManifest {
  QString id;
  QString backup_path;
  QString manifest_path;
  QString sha256;
  qint64 schema_version = 1;
  QString created_at;
  QString notes;
  bool operator==(const BackupManifest&) const = default;
};

// Value tables, in their order.
extern const QStringList ACCOUNT_TYPES;
extern const QStringList TRANSACTION_DIRECTIONS;
extern const QStringList TRANSACTION_STATUSES;
extern const QStringList TRANSACTION_SOURCES;
extern const QStringList PLAN_CATEGORIES;
extern const QStringList PLAN_BILLING_TYPES;
extern const QStringList IMPORT_BATCH_STATUSES;
extern const QStringList IMPORT_ROW_STATUSES;
extern const QStringList COMMIT_OPERATIONS;
extern const QStringList COMMIT_STATUSES;

// A record's JSON image as the audit trail stores it: every field in field order, on one line
// with ", " and ": ", non-ASCII characters as themselves.
QString to_json_image(const Account& record);
QString to_json_image(const Transaction& record);
QString to_json_image(const Plan& record);

// Records rebuilt from a parsed image; a missing member takes the rebuild default (amounts "0",
// currency "CNY", ...). Throws InvalidArgument when `image` is no object or a whole-number
// member is no whole number.
Account account_from_json(const ordered_json& image);
Transaction transaction_from_json(const ordered_json& image);
Plan plan_from_json(const ordered_json& image);

// The parsed image (any JSON value), or absent when the text is empty or not JSON.
std::optional<ordered_json> parse_json_image(const QString& text);

// A new random UUID version 4, 36 lower-case characters.
QString new_ledger_id();
// Local time YYYY-MM-DDTHH:MM:SS and local date YYYY-MM-DD.
QString ledger_now();
QString ledger_today();

}  // namespace varnok
