/*
 * Carries out the ledger's writes and reads on top of one shared repository. A keyed write first
 * asks commit_for_key whether its key was used before; a match is answered from that commit's
 * audit events, or refused through refuse_key. Otherwise the input is checked and the record built
 * before write() opens the transaction, so a refused value leaves the database untouched. The body
 * passed to write() begins a commit, changes rows, records audit events and finalizes; write()
 * then commits and calls auto_backup. Undo and snapshots are handed to their own services, which
 * work on the same repository.
 */
#include "finance_core/service.h"

#include <QCryptographicHash>
#include <QDate>
#include <cmath>

#include "core/clock.h"
#include "core/number_text.h"
#include "core/py_repr.h"
#include "core/py_value.h"
#include "core/text_util.h"
#include "finance_core/backup.h"
#include "finance_core/commit.h"
#include "finance_core/db.h"
#include "finance_core/decimal.h"
#include "finance_core/errors.h"
#include "finance_core/sql.h"
#include "finance_core/undo.h"

namespace varnok {

namespace {

// Entity types as stored in the audit events. Recording and replay compare the same constants, so
// a changed text would stop older commits from matching their keys.
const QString kAccount = QStringLiteral("account");
const QString kTransaction = QStringLiteral("transaction");
const QString kPlan = QStringLiteral("plan");

// Python's repr of a JSON value, for messages.
QString json_quoted(const ordered_json& v) {
  // Only strings get quotes, so a message can tell the text "5" from the number 5.
  return v.is_string() ? py_repr(to_q(v.get<std::string>())) : py_str(v);
}

// A text field taken as given; numbers and booleans as their text, nothing else.
QString json_text(const ordered_json& v, const QString& key) {
  // Null, lists and objects are refused here, so a plan's text field cannot end up holding the
  // text of a list.
  if (v.is_string() || v.is_number() || v.is_boolean()) return py_str(v);
  throw InvalidArgument(QStringLiteral("%1 must be a text, got %2").arg(key, json_quoted(v)));
}

// int(value); a value beyond 64 bits is too large for a day or a count.
qint64 json_whole_number(const ordered_json& v, const QString& key) {
  if (const std::optional<qint64> n = py_int(v, IntOverflow::Refuse)) return *n;
  throw InvalidArgument(
      QStringLiteral("%1 must be a whole number, got %2").arg(key, json_quoted(v)));
}

// Pulls a day into range instead of refusing it: 0 becomes 1 and 45 becomes 31. The month is not
// looked at, so 31 stays 31 even for a plan that starts in February.
qint64 clamp_day(qint64 day) { return std::clamp<qint64>(day, 1, 31); }

// Exact, case-sensitive match against the table. Callers run it before write(), so a refused value
// leaves no commit behind.
void require_in(const QStringList& table, const QString& value, const char* label) {
  if (!table.contains(value)) throw InvalidArgument(QStringLiteral("Invalid %1 %2").arg(QLatin1String(label), py_repr(value)));
}

// The id member of a parsed after image.
QString image_id(const ordered_json& image) {
  // An image that is no object, lacks the id or holds a non-string id gives an empty id. The
  // search in replayed_record then goes on with whatever the getter finds for that.
  if (!image.is_object()) return {};
  const auto it = image.find("id");
  return it != image.end() && it->is_string() ? to_q(it->get<std::string>())
                                              : QString();
}

// The record named by the first `entity_type` `action` event of a commit whose after image names
// a stored record; an after image that is no JSON ends the search.
template <typename Record, typename Get>
std::optional<Record> replayed_record(FinanceRepository& repo, const LedgerCommit& commit,
                                      const QString& entity_type, const char* action, Get get) {
  // The event only supplies the id; the record itself comes from `get`, so a replay answers with
  // the record as stored now. A plan created under a key and renamed since is returned with its
  // new name.
  for (const AuditEvent& e : repo.list_audit_events_for_commit(commit.id)) {
    if (e.entity_type != entity_type || e.action != QLatin1String(action) || e.after_json.isEmpty())
      continue;
    const auto image = parse_json_image(e.after_json);
    if (!image) break;
    // An id that no longer leads to a stored record does not end the search; a later event of the
    // same commit may still match. With none left the caller gets nullopt and refuses the key.
    if (std::optional<Record> record = get(image_id(*image))) return record;
  }
  return std::nullopt;
}

}  // namespace

// ---- DecimalInput

DecimalInput DecimalInput::from_json(const ordered_json& v) {
  // The order of the tests matters: the JSON library counts unsigned numbers as integers too, so
  // the range is checked before the cast to qint64. 9223372036854775807 still fits, while
  // 9223372036854775808 falls through to its text and keeps its digits instead of wrapping to a
  // negative value.
  if (v.is_string()) return DecimalInput(to_q(v.get<std::string>()));
  if (v.is_number_integer() && (!v.is_number_unsigned() ||
                                v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)))
    return DecimalInput(v.get<qint64>());
  if (v.is_number_float()) return DecimalInput(v.get<double>());
  // Large unsigned numbers, null, booleans, lists and objects: their Python text.
  DecimalInput out(qint64{0});
  // Other has no constructor of its own from outside, so a zero serves as placeholder and is
  // replaced at once.
  out.value_ = Other{py_str(v)};
  return out;
}

// The one form that validate_decimal parses, whichever type the caller handed over. Other is the
// last alternative left, so the final std::get matches.
QString DecimalInput::text() const {
  if (const auto* s = std::get_if<QString>(&value_)) return *s;
  if (const auto* d = std::get_if<double>(&value_)) return py_float_repr_q(*d);
  if (const auto* i = std::get_if<qint64>(&value_)) return QString::number(*i);
  return std::get<Other>(value_).text;
}

// Other stays unquoted, so JSON null shows as None while the string "None" shows as 'None'.
QString DecimalInput::quoted() const {
  if (const auto* s = std::get_if<QString>(&value_)) return py_repr(*s);
  return text();
}

// ---- service

FinanceService::FinanceService(FinanceDB& db, std::optional<QString> backup_dir)
    : db_(db),
      repo_(std::make_unique<FinanceRepository>(db)),
      commits_(std::make_unique<CommitService>(*repo_)),
      undo_(std::make_unique<UndoService>(*repo_, *commits_)),
      backups_(std::make_unique<BackupService>(*repo_, db.path(), std::move(backup_dir))) {}

// Defined here because the header only forward-declares CommitService, UndoService and
// BackupService, and unique_ptr needs the complete types to delete them. Members go in reverse
// order of declaration, so the services built on the repository are destroyed before it.
FinanceService::~FinanceService() = default;

const QString& FinanceService::backup_dir() const { return backups_->backup_dir(); }

// Static, so the plan setters below can apply the same rule without a service. It returns the
// parsed number written out again rather than the caller's text, and the create methods store that
// form.
QString FinanceService::validate_decimal(const DecimalInput& value, const QString& field_name) {
  const std::optional<Decimal> parsed = Decimal::parse(value.text());
  // Money, tax, interest and rates are finite: "NaN" or "inf" is refused like any other non-number.
  if (!parsed || !parsed->is_finite()) {
    throw InvalidArgument(
        QStringLiteral("%1 must be a valid decimal, got %2").arg(field_name, value.quoted()));
  }
  return parsed->to_string();
}

// Three outcomes: no commit means a fresh write, a commit of the same operation means a replay,
// and one of another operation throws. A key first used for create_plan is thus refused by
// create_account. The caller's other arguments are not compared with the earlier ones.
std::optional<LedgerCommit> FinanceService::commit_for_key(const QString& idempotency_key,
                                                          const QString& operation) {
  std::optional<LedgerCommit> commit = repo_->find_commit_by_idempotency_key(idempotency_key);
  if (commit && commit->operation != operation) refuse_key(idempotency_key, *commit);
  return commit;
}

// Callers rely on this not returning: after it they go straight on to the path for a fresh write.
void FinanceService::refuse_key(const QString& idempotency_key, const LedgerCommit& commit) {
  throw InvalidArgument(
      QStringLiteral("Idempotency key %1 already belongs to commit %2 (%3) and cannot be replayed")
          .arg(py_repr(idempotency_key), commit.id, commit.operation));
}

// The catch-all is what makes noexcept hold; an exception that got out of here would end the
// process.
void FinanceService::auto_backup() noexcept {
  try {
    backups_->create_backup(QStringLiteral("post_commit"), FinanceDB::SCHEMA_VERSION);
  } catch (...) {
    // The write is committed; a missing snapshot must not undo it.
  }
}

// Runs `body` in one write transaction, then takes the snapshot. The return type is deduced, so
// this definition has to stay above its callers, and `body` must return a value. If `body` throws,
// neither txn.commit() nor the snapshot is reached and the exception goes on to the caller.
template <typename Body>
auto FinanceService::write(Body&& body) {
  // The lambda is called on the spot to end the transaction object's scope before auto_backup
  // runs; the snapshot is taken with the write finished.
  auto result = [&] {
    WriteTransaction txn(repo_->conn());
    auto value = body();
    txn.commit();
    return value;
  }();
  auto_backup();
  return result;
}

// ---- accounts

std::pair<Account, LedgerCommit> FinanceService::create_account(
    const QString& name, const QString& account_type, const QString& currency,
    const DecimalInput& initial_balance, const QString& notes, const QString& idempotency_key) {
  // The replay comes before any validation, so a repeated call gets its first result without its
  // arguments being checked again.
  if (auto commit = commit_for_key(idempotency_key, QStringLiteral("create_account"))) {
    if (auto found = replayed_record<Account>(*repo_, *commit, kAccount, "create",
                                              [&](const QString& id) { return repo_->get_account(id); }))
      return {*found, *commit};
    refuse_key(idempotency_key, *commit);
  }
  // Everything that can be refused is refused from here down to the balance check, ahead of
  // write().
  require_in(ACCOUNT_TYPES, account_type, "account_type");
  Account account;
  account.id = new_ledger_id();
  account.name = py_strip(name);
  account.account_type = account_type;
  account.currency = currency.toUpper();
  account.balance = validate_decimal(initial_balance, QStringLiteral("initial_balance"));
  account.notes = notes;
  // A single clock reading, so a new account has equal creation and update times.
  account.created_at = account.updated_at = ledger_now();
  // begin comes first because the audit event is recorded against the commit it returns; finalize
  // comes last with the number of changed records, here 1.
  return write([&] {
    LedgerCommit commit = commits_->begin(QStringLiteral("create_account"),
                                          QStringLiteral("Create account: ") + name,
                                          idempotency_key);
    repo_->insert_account(account);
    commits_->record_create(commit, kAccount, account.id, account);
    commits_->finalize(commit, 1);
    return std::pair{account, commit};
  });
}

QList<Account> FinanceService::list_accounts(bool active_only) {
  return repo_->list_accounts(active_only);
}

std::optional<Account> FinanceService::get_account(const QString& account_id) {
  return repo_->get_account(account_id);
}

// ---- transactions

QString transaction_raw_hash(const QString& source, const QString& date, const QString& amount,
                         const QString& currency, const QString& counterparty) {
  // The amount enters as given, so "5" and "5.0" give different hashes; create_transaction passes
  // the text from validate_decimal. Currency and counterparty are normalised here: "manual", a
  // day, "5", "usd" and " Shop " join to "manual|<day>|5|USD|shop". The result is 64 lowercase hex
  // digits.
  const QString joined = QStringList{source, date, amount, currency.toUpper(),
                                     py_strip(counterparty).toLower()}
                             .join(QLatin1Char('|'));
  return QString::fromLatin1(
      QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::pair<Transaction, LedgerCommit> FinanceService::create_transaction(
    const QString& direction, const DecimalInput& amount, const QString& currency,
    const QString& date, const QString& account_id, const TransactionOptions& o) {
  // Same replay scheme as create_account: the transaction is looked up by the id in the "create"
  // event and returned as stored now, including a status changed since.
  if (auto commit = commit_for_key(o.idempotency_key, QStringLiteral("create_transaction"))) {
    if (auto found = replayed_record<Transaction>(*repo_, *commit, kTransaction, "create",
                                              [&](const QString& id) { return repo_->get_transaction(id); }))
      return {*found, *commit};
    refuse_key(o.idempotency_key, *commit);
  }
  require_in(TRANSACTION_DIRECTIONS, direction, "direction");
  require_in(TRANSACTION_STATUSES, o.status, "status");
  require_in(TRANSACTION_SOURCES, o.source, "source");
  const QString amount_text = validate_decimal(amount, QStringLiteral("amount"));
  // Resolved once, so the stored date and the date in the raw hash agree even when the call runs
  // across midnight.
  const QString day = date.isEmpty() ? ledger_today() : date;

  Transaction txn;
  txn.id = new_ledger_id();
  txn.direction = direction;
  txn.amount = amount_text;
  txn.currency = currency.toUpper();
  txn.date = day;
  txn.account_id = account_id;
  txn.to_account_id = o.to_account_id;
  txn.counterparty = py_strip(o.counterparty);
  txn.description = py_strip(o.description);
  txn.category = o.category;
  txn.tag = o.tag;
  txn.status = o.status;
  txn.source = o.source;
  txn.import_batch_id = o.import_batch_id;
  txn.external_id = o.external_id;
  // The untouched currency and counterparty can be passed, since the hash applies its own
  // upper-casing and trimming; the day and amount must be the resolved ones.
  txn.raw_hash = transaction_raw_hash(o.source, day, amount_text, currency, o.counterparty);
  txn.notes = o.notes;
  txn.created_at = txn.updated_at = ledger_now();
  // The counterparty stands in when there is no description, as in "expense 5 EUR — Shop". All
  // four texts go into a single arg() call, which fills the places in one pass; with chained calls
  // a "%1" inside a user's text would be taken for a place to fill.
  const QString description =
      QStringLiteral("%1 %2 %3 \u2014 %4")
          .arg(direction, amount_text, currency,
               o.description.isEmpty() ? o.counterparty : o.description);
  return write([&] {
    LedgerCommit commit =
        commits_->begin(QStringLiteral("create_transaction"), description, o.idempotency_key);
    repo_->insert_transaction(txn);
    commits_->record_create(commit, kTransaction, txn.id, txn);
    commits_->finalize(commit, 1);
    return std::pair{txn, commit};
  });
}

// Keeps the row and only changes its status, with the earlier state handed to the audit event.
std::pair<Transaction, LedgerCommit> FinanceService::void_transaction(
    const QString& txn_id, const QString& idempotency_key) {
  if (auto commit = commit_for_key(idempotency_key, QStringLiteral("void_transaction"))) {
    // A void event is matched by its entity_id, with no after image parsed as replayed_record
    // would do. The transaction comes back as stored now, and the txn_id of the repeated call
    // plays no part.
    for (const AuditEvent& e : repo_->list_audit_events_for_commit(commit->id)) {
      if (e.entity_type != kTransaction || e.action != QLatin1String("void")) continue;
      if (auto txn = repo_->get_transaction(e.entity_id)) return {*txn, *commit};
    }
    refuse_key(idempotency_key, *commit);
  }
  std::optional<Transaction> txn = repo_->get_transaction(txn_id);
  if (!txn) throw InvalidArgument("Transaction " + py_repr(txn_id) + " not found");
  // Copied before the status changes, because both the audit event and the returned record are
  // built from the earlier state.
  const Transaction before = *txn;
  return write([&] {
    LedgerCommit commit = commits_->begin(QStringLiteral("void_transaction"),
                                          QStringLiteral("Void transaction ") + txn_id,
                                          idempotency_key);
    repo_->update_transaction_status(before.id, QStringLiteral("void"));
    commits_->record_void(commit, kTransaction, before.id, before);
    commits_->finalize(commit, 1);
    // The answer is made from the earlier copy with the new status; the row is not read back.
    Transaction voided = before;
    voided.status = QStringLiteral("void");
    return std::pair{voided, commit};
  });
}

std::pair<qint64, LedgerCommit> FinanceService::void_all_posted_transactions(
    const QString& idempotency_key) {
  if (auto commit = commit_for_key(idempotency_key, QStringLiteral("bulk_void_posted"))) {
    // The count is not stored apart but regained from the events: a call that voided three
    // transactions left three void events, so its replay answers 3. A commit with no such event
    // cannot be answered and its key is refused.
    qint64 voided = 0;
    for (const AuditEvent& e : repo_->list_audit_events_for_commit(commit->id)) {
      if (e.entity_type == kTransaction && e.action == QLatin1String("void")) ++voided;
    }
    if (voided > 0) return {voided, *commit};
    refuse_key(idempotency_key, *commit);
  }
  // One call takes at most 500000 posted transactions.
  const QList<Transaction> posted =
      repo_->list_transactions({.status = QStringLiteral("posted"), .limit = 500000});
  // Stops before a commit is begun, so a bulk void does not leave a commit without events, which
  // the replay above would have to refuse.
  if (posted.isEmpty()) throw InvalidArgument(QStringLiteral("没有已入账流水可作废"));
  return write([&] {
    LedgerCommit commit = commits_->begin(
        QStringLiteral("bulk_void_posted"),
        QStringLiteral("Void %1 posted transactions").arg(posted.size()), idempotency_key);
    // One commit covers the whole list, with one event for each transaction holding its earlier
    // state. The transaction in write() makes it all or nothing: a throw halfway means the commit
    // is not reached.
    for (const Transaction& txn : posted) {
      repo_->update_transaction_status(txn.id, QStringLiteral("void"));
      commits_->record_void(commit, kTransaction, txn.id, txn);
    }
    commits_->finalize(commit, posted.size());
    return std::pair{static_cast<qint64>(posted.size()), commit};
  });
}

QList<Transaction> FinanceService::list_transactions(const TransactionFilter& filter) {
  return repo_->list_transactions(filter);
}

std::optional<Transaction> FinanceService::get_transaction(const QString& txn_id) {
  return repo_->get_transaction(txn_id);
}

// ---- plans

std::pair<Plan, LedgerCommit> FinanceService::create_plan(
    const QString& name, const QString& category, const QString& billing_type,
    const DecimalInput& amount, const QString& currency, const QString& start_date,
    const PlanOptions& o) {
  // Answers a repeated key before the plan is checked or built, so the defaults and a new id are
  // not worked out again.
  if (auto commit = commit_for_key(o.idempotency_key, QStringLiteral("create_plan"))) {
    if (auto found = replayed_record<Plan>(*repo_, *commit, kPlan, "create",
                                              [&](const QString& id) { return repo_->get_plan(id); }))
      return {*found, *commit};
    refuse_key(o.idempotency_key, *commit);
  }
  require_in(PLAN_CATEGORIES, category, "category");
  require_in(PLAN_BILLING_TYPES, billing_type, "billing_type");
  Plan plan;
  // The three decimals are checked before an id is chosen; a bad rate throws with the name of its
  // field.
  plan.amount = validate_decimal(amount, QStringLiteral("amount"));
  plan.tax_rate = validate_decimal(o.tax_rate, QStringLiteral("tax_rate"));
  plan.interest_rate = validate_decimal(o.interest_rate, QStringLiteral("interest_rate"));
  // Trimmed first, so an id of nothing but spaces counts as not given and a new one is made.
  const QString given_id = py_strip(o.plan_id);
  plan.id = given_id.isEmpty() ? new_ledger_id() : given_id;
  plan.name = py_strip(name);
  plan.category = category;
  plan.billing_type = billing_type;
  plan.currency = currency.toUpper();
  plan.start_date = start_date.isEmpty() ? ledger_today() : start_date;
  plan.end_date = o.end_date;
  // Day and month count are corrected without a word, unlike the category and billing type above,
  // which throw: a day of 40 becomes 31, and 0 or -3 months become 1.
  plan.day_of_month = clamp_day(o.day_of_month);
  plan.installment_months = std::max<qint64>(o.installment_months, 1);
  plan.notes = o.notes;
  plan.tag = o.tag;
  plan.settled_at = o.settled_at;
  plan.created_at = plan.updated_at = ledger_now();
  return write([&] {
    LedgerCommit commit = commits_->begin(QStringLiteral("create_plan"),
                                          QStringLiteral("Create plan: ") + name,
                                          o.idempotency_key);
    repo_->insert_plan(plan);
    commits_->record_create(commit, kPlan, plan.id, plan);
    commits_->finalize(commit, 1);
    return std::pair{plan, commit};
  });
}

namespace {

// The rules of an updated field, shared by both forms of update_plan.
void set_plan_decimal(QString& field, const DecimalInput& value, const QString& key) {
  // validate_decimal throws before the assignment, so a bad value leaves the field as it was.
  field = FinanceService::validate_decimal(value, key);
}
void set_plan_day(Plan& plan, qint64 day) { plan.day_of_month = clamp_day(day); }
void set_plan_months(Plan& plan, qint64 months) { plan.installment_months = std::max<qint64>(months, 1); }
// A value outside the table keeps the plan's present category, where create_plan would throw. The
// billing type below follows the same rule.
void set_plan_category(Plan& plan, const QString& category) {
  if (PLAN_CATEGORIES.contains(category)) plan.category = category;
}
void set_plan_billing_type(Plan& plan, const QString& billing_type) {
  if (PLAN_BILLING_TYPES.contains(billing_type)) plan.billing_type = billing_type;
}

// Changes only the fields named in the chain. Other keys, such as id or created_at, are passed
// over, so an update cannot move a plan to another id. A value that throws may leave `plan` partly
// changed, which does no harm because write_plan_update works on a copy and has not begun its
// write.
void apply_plan_updates(Plan& plan, const ordered_json& updates) {
  if (!updates.is_object()) return;
  for (const auto& [key_text, value] : updates.items()) {
    const QString key = to_q(key_text);
    if (key == QLatin1String("amount")) {
      set_plan_decimal(plan.amount, DecimalInput::from_json(value), key);
    } else if (key == QLatin1String("tax_rate")) {
      set_plan_decimal(plan.tax_rate, DecimalInput::from_json(value), key);
    } else if (key == QLatin1String("interest_rate")) {
      set_plan_decimal(plan.interest_rate, DecimalInput::from_json(value), key);
    } else if (key == QLatin1String("day_of_month")) {
      // Two steps: what is no whole number throws, and what is one but out of range is clamped, so
      // 40 is stored as 31.
      set_plan_day(plan, json_whole_number(value, key));
    } else if (key == QLatin1String("installment_months")) {
      set_plan_months(plan, json_whole_number(value, key));
    } else if (key == QLatin1String("category")) {
      // A category that is no string is passed over like an unknown one, while a text field such
      // as name throws for a list or null.
      if (value.is_string()) set_plan_category(plan, to_q(value.get<std::string>()));
    } else if (key == QLatin1String("billing_type")) {
      if (value.is_string()) set_plan_billing_type(plan, to_q(value.get<std::string>()));
    } else if (key == QLatin1String("is_active")) {
      // Python truthiness, not a reading of the word: 0 and an empty string switch the plan off,
      // but the non-empty string "false" switches it on.
      plan.is_active = py_truthy(value);
    } else if (key == QLatin1String("name")) {
      // The text is stored as it comes, with no trimming of the name or upper-casing of the
      // currency as in create_plan.
      plan.name = json_text(value, key);
    } else if (key == QLatin1String("currency")) {
      plan.currency = json_text(value, key);
    } else if (key == QLatin1String("start_date")) {
      plan.start_date = json_text(value, key);
    } else if (key == QLatin1String("end_date")) {
      plan.end_date = json_text(value, key);
    } else if (key == QLatin1String("notes")) {
      plan.notes = json_text(value, key);
    } else if (key == QLatin1String("tag")) {
      plan.tag = json_text(value, key);
    } else if (key == QLatin1String("settled_at")) {
      plan.settled_at = json_text(value, key);
    }
  }
}

// An unset member keeps the plan's value, while a set but empty text replaces it, which is how an
// end date can be cleared. The order also decides which bad value is reported: with both amount
// and tax_rate wrong, the message names amount.
void apply_plan_update(Plan& plan, const PlanUpdate& u) {
  if (u.name) plan.name = *u.name;
  if (u.category) set_plan_category(plan, *u.category);
  if (u.billing_type) set_plan_billing_type(plan, *u.billing_type);
  if (u.amount) set_plan_decimal(plan.amount, *u.amount, QStringLiteral("amount"));
  if (u.currency) plan.currency = *u.currency;
  if (u.start_date) plan.start_date = *u.start_date;
  if (u.end_date) plan.end_date = *u.end_date;
  if (u.day_of_month) set_plan_day(plan, *u.day_of_month);
  if (u.notes) plan.notes = *u.notes;
  if (u.tag) plan.tag = *u.tag;
  if (u.tax_rate) set_plan_decimal(plan.tax_rate, *u.tax_rate, QStringLiteral("tax_rate"));
  if (u.installment_months) set_plan_months(plan, *u.installment_months);
  if (u.interest_rate) set_plan_decimal(plan.interest_rate, *u.interest_rate, QStringLiteral("interest_rate"));
  if (u.settled_at) plan.settled_at = *u.settled_at;
  if (u.is_active) plan.is_active = *u.is_active;
}

}  // namespace

// The lambda holds `updates` by reference, which is sound because write_plan_update calls it
// before returning.
std::pair<Plan, LedgerCommit> FinanceService::update_plan(const QString& plan_id,
                                                          const ordered_json& updates,
                                                          const QString& idempotency_key) {
  return write_plan_update(plan_id, idempotency_key, [&](Plan& plan) { apply_plan_updates(plan, updates); });
}

std::pair<Plan, LedgerCommit> FinanceService::update_plan(const QString& plan_id, const PlanUpdate& updates,
                                                          const QString& idempotency_key) {
  return write_plan_update(plan_id, idempotency_key, [&](Plan& plan) { apply_plan_update(plan, updates); });
}

// The common path of both update forms; they differ only in `apply`. It runs before write(), so a
// value it refuses ends the call with nothing stored and no commit made.
std::pair<Plan, LedgerCommit> FinanceService::write_plan_update(const QString& plan_id, const QString& idempotency_key,
                                                                const std::function<void(Plan&)>& apply) {
  if (auto commit = commit_for_key(idempotency_key, QStringLiteral("update_plan"))) {
    // Looks for an "update" event and answers with the plan as it is stored now, which may include
    // later updates.
    if (auto found = replayed_record<Plan>(*repo_, *commit, kPlan, "update",
                                              [&](const QString& id) { return repo_->get_plan(id); }))
      return {*found, *commit};
    refuse_key(idempotency_key, *commit);
  }
  std::optional<Plan> stored = repo_->get_plan(plan_id);
  if (!stored) throw InvalidArgument("Plan " + py_repr(plan_id) + " not found");
  // Two copies of the stored plan: `before` stays untouched for the audit event, `plan` takes the
  // changes.
  const Plan before = *stored;
  Plan plan = *stored;
  apply(plan);
  return write([&] {
    LedgerCommit commit = commits_->begin(QStringLiteral("update_plan"),
                                          QStringLiteral("Update plan: ") + plan.name,
                                          idempotency_key);
    repo_->update_plan(plan);
    commits_->record_update(commit, kPlan, plan.id, before, plan);
    commits_->finalize(commit, 1);
    return std::pair{plan, commit};
  });
}

LedgerCommit FinanceService::delete_plan(const QString& plan_id, const QString& idempotency_key) {
  if (auto commit = commit_for_key(idempotency_key, QStringLiteral("delete_plan"))) {
    for (const AuditEvent& e : repo_->list_audit_events_for_commit(commit->id)) {
      // The replay holds only while the plan is still gone. If it has been stored again under the
      // same id since, the earlier delete no longer describes the ledger and the key is refused
      // instead of reporting success.
      if (e.entity_type == kPlan && e.action == QLatin1String("delete") &&
          !repo_->get_plan(e.entity_id))
        return *commit;
    }
    refuse_key(idempotency_key, *commit);
  }
  std::optional<Plan> plan = repo_->get_plan(plan_id);
  if (!plan) throw InvalidArgument("Plan " + py_repr(plan_id) + " not found");
  return write([&] {
    LedgerCommit commit = commits_->begin(QStringLiteral("delete_plan"),
                                          QStringLiteral("Delete plan: ") + plan->name,
                                          idempotency_key);
    // The event receives the whole plan from the copy read above, before its row is removed.
    commits_->record_delete(commit, kPlan, plan->id, *plan);
    repo_->delete_plan(plan->id);
    commits_->finalize(commit, 1);
    return commit;
  });
}

QList<Plan> FinanceService::list_plans(bool active_only) { return repo_->list_plans(active_only); }

std::optional<Plan> FinanceService::get_plan(const QString& plan_id) {
  return repo_->get_plan(plan_id);
}

// ---- commits, undo, summary, snapshots

QList<LedgerCommit> FinanceService::list_commits(qint64 limit, qint64 offset) {
  return repo_->list_commits(limit, offset);
}

std::optional<LedgerCommit> FinanceService::get_commit(const QString& commit_id) {
  return repo_->get_commit(commit_id);
}

// The events are read only once the commit is known to exist. ordered_json keeps insertion order,
// so "commit" stands before "events" in the output.
ordered_json FinanceService::get_commit_detail(const QString& commit_id) {
  const std::optional<LedgerCommit> commit = repo_->get_commit(commit_id);
  if (!commit) return ordered_json::object();
  ordered_json events = ordered_json::array();
  for (const AuditEvent& e : repo_->list_audit_events_for_commit(commit_id)) {
    events.push_back(event_to_map(e));
  }
  ordered_json out = ordered_json::object();
  out["commit"] = commit_to_map(*commit);
  out["events"] = std::move(events);
  return out;
}

// Does not go through write(), so the snapshot has to be asked for here. A refused undo throws
// first and takes none.
LedgerCommit FinanceService::undo_commit(const QString& commit_id) {
  LedgerCommit undo = undo_->undo_commit(commit_id);
  auto_backup();
  return undo;
}

ordered_json FinanceService::get_finance_summary(const QString& month) {
  const QString used = month.isEmpty() ? clock_today().toString(QStringLiteral("yyyy-MM")) : month;
  // Totals and count come from this one list of at most 10000 rows.
  const QList<Transaction> txns = repo_->list_transactions(
      {.status = QStringLiteral("posted"), .month = used, .limit = 10000});
  Decimal income;
  Decimal expense;
  for (const Transaction& t : txns) {
    const bool is_income = t.direction == QLatin1String("income");
    // Other directions add to neither total but still count as transactions. With an income of
    // 100, an expense of 30 and one transaction of another direction, net is 70 and
    // transaction_count is 3.
    if (!is_income && t.direction != QLatin1String("expense")) continue;
    const std::optional<Decimal> amount = Decimal::parse(t.amount);
    // A stored amount that does not parse is left out of the totals instead of failing the whole
    // summary; its row still counts.
    if (!amount) continue;
    (is_income ? income : expense) += *amount;
  }
  ordered_json out = ordered_json::object();
  out["month"] = used.toStdString();
  out["income"] = income.to_string().toStdString();
  out["expense"] = expense.to_string().toStdString();
  out["net"] = (income - expense).to_string().toStdString();
  out["transaction_count"] = txns.size();
  return out;
}

BackupManifest FinanceService::create_backup(const QString& notes) {
  return backups_->create_backup(notes, FinanceDB::SCHEMA_VERSION);
}

QList<BackupManifest> FinanceService::list_backups(qint64 limit) {
  return backups_->list_backups(limit);
}

// The database object belongs to the caller and is only referenced here, so closing it also closes
// it for other users of the same object.
void FinanceService::close() { db_.close(); }

}  // namespace varnok
