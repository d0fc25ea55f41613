#pragma once
// The bridge between the finance card's items and the ledger's plans: plans read as items, and
// the card's item list written back as the fewest plan writes (one commit each).
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "dashboard/dashboard_records.h"
#include "finance_core/db.h"
#include "finance_core/models.h"

namespace varnok {

class FinanceService;

// A ledger plan as a finance item; an inactive plan without end date ends today. Never fails.
SubscriptionItem subscription_item_from_plan(const Plan& p);

// The ledger's plans as the last sync left them, valid while the ledger's change stamp is the
// one taken then: a sync that finds it valid and has nothing to delete compares the items with it
// instead of reading every plan again. One per ledger connection; only syncs fill it.
struct PlanSyncCache {
  std::optional<LedgerChangeStamp> stamp;
  QHash<QString, Plan> plans;
};

// Makes the ledger's plans equal to `items` (ids unique): deletes plans without an item, updates
// those that differ and creates the missing ones, one commit each, nothing for unchanged ones.
// A ledger error ends the sync at that write and reaches the caller; earlier writes stay.
// With a cache the writes are the same; it only saves reading the plans.
void sync_plans_to_service(FinanceService& svc, const QList<SubscriptionItem>& items,
                           PlanSyncCache* cache = nullptr);

// The id of the first active account by name, creating "默认 CNY" (cash, CNY, 0) when none.
QString ensure_default_account(FinanceService& svc);

// The exact decimal text the ledger stores for a double: shortest round-trip digits, plain
// notation for exponents -6..15 (at least one decimal), 17-digit whole numbers plain, else
// scientific with a capital E ("15.0", "1E+16", "1.234E-7", "Infinity", "NaN").
QString _decimal_text_of_double(double value);
QString _item_amount_str(const SubscriptionItem& item);
QString _item_tax_str(const SubscriptionItem& item);
QString _item_interest_str(const SubscriptionItem& item);

// True when the plan holds exactly the item's values, compared as the texts the ledger stores.
bool _plan_matches_item(const Plan& p, const SubscriptionItem& item);

}  // namespace varnok
