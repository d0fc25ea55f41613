#pragma once
// The cost, income and debt card: the running items grouped by tag in collapsible groups, one
// Cancelled section per column, the month's totals below each column and the month's net income
// and debt due in the header. Rules live in dashboard/cost_income_{rules,totals}; this file lays
// out, rebuilds and forwards the user's changes.
#include <QDate>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "common/rate_sources.h"
#include "common/translations.h"
#include "core/ordered_map.h"
#include "dashboard/cost_income_rules.h"
#include "dashboard/dashboard_records.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace varnok {

class CollapsibleSection;
class DragHandle;
struct ItemChanges;
class ReorderableList;
class SubRow;

class CostIncomeCard : public QFrame {
  Q_OBJECT
 public:
  // Opens a popup menu at a screen position and returns the chosen action (null: closed).
  using MenuExecutor = std::function<QAction*(QMenu*, const QPoint&)>;
  // Starts one country lookup of a server target; the result comes back through _on_geo_result.
  using GeoTaskStarter = std::function<void(const QString& target, const QString& note_hint)>;

  explicit CostIncomeCard(QWidget* parent = nullptr);
  ~CostIncomeCard() override;

  // None of the setters runs the items-changed callback.
  void set_items(const QList<SubscriptionItem>& items);
  // The same with what changed from the card's items to these: only the groups of the items
  // named are updated. A whole new list, a new order or a new day rebuilds.
  void set_items(const QList<SubscriptionItem>& items, const ItemChanges& changes);
  QList<SubscriptionItem> get_items() const { return items_; }
  void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot);
  const std::optional<ExchangeSnapshot>& snapshot() const { return snapshot_; }
  // Normalised; the current code again (any case, blanks around) does nothing.
  void set_settlement_currency(const QString& code);
  QString settlement_currency() const { return settlement_; }
  void set_server_country_cache(const OrderedMap<QString>& cache);
  const OrderedMap<QString>& server_country_cache() const { return country_cache_; }
  // Updates the server rows on screen; no rebuild.
  void set_server_ping_cache(const OrderedMap<ServerPingStatus>& cache);
  const OrderedMap<ServerPingStatus>& server_ping_cache() const { return ping_cache_; }
  void set_group_orders(const OrderedMap<QStringList>& orders);
  OrderedMap<QStringList> get_group_orders() const { return group_orders_; }
  void set_section_states(const OrderedMap<bool>& states);
  OrderedMap<bool> get_section_states() const { return section_states_; }
  void set_translations(Translator t, const QString& lang);
  // Keys "finance_group", "cost", "income", "debt"; missing keys keep their flag.
  void set_section_visibility(const QMap<QString, bool>& flags);
  void set_on_items_changed(std::function<void()> callback);
  QString language() const { return lang_; }
  // While held, the rebuilds the setters ask for wait; release runs one if any was asked for.
  // Asking for one of the card's widgets below, or showing the card in view, builds at once.
  void hold_rebuilds();
  void release_rebuilds();

  // The user's changes to single items (cost_income_actions.cpp).
  void _add(const QString& category);
  void _on_edit(const QString& item_id);
  void _on_cancel(const QString& item_id);
  void _on_resubscribe(const QString& item_id);
  void _mark_income_settled(const QString& item_id);
  void _on_delete(const QString& item_id);
  void _open_row_menu(const QString& item_id, const QPoint& global_pos, bool cancelled);
  // What a row asks for from its own event handler runs once that handler has returned: the menu,
  // dialog or question runs a loop in which a rebuild deletes the row.
  void _open_row_menu_later(const QString& item_id, const QPoint& global_pos);
  void _ask_delete_later(const QString& item_id);
  // The row menu, parented to the card; entries carry their action name as data.
  QMenu* _build_row_menu(const QString& item_id, bool cancelled);
  // Tests replace the menu loop; the default runs QMenu::exec.
  void set_menu_executor(MenuExecutor executor) { menu_executor_ = std::move(executor); }
  // Tests and the benchmark replace the pool task; the default runs a GeoWorker on the global pool.
  void set_geo_task_starter(GeoTaskStarter starter) { geo_starter_ = std::move(starter); }
  // A lookup's result on the interface thread: cached and given to the target's rows.
  void _on_geo_result(const QString& target, const QString& country_code);

  // Widgets, for tests and the page.
  QLabel* title_label() const { return title_; }
  QLabel* header_summary_label() const;
  QPushButton* detail_button() const { return detail_button_; }
  DragHandle* drag_handle() const { return handle_; }
  QWidget* block(const QString& column) const;
  QLabel* column_title(const QString& column) const;
  QPushButton* add_button(const QString& column) const;
  ReorderableList* group_list(const QString& column) const;
  CollapsibleSection* cancelled_section(const QString& column) const;
  QLabel* total_label(const QString& column) const;
  QLabel* daily_label(const QString& column) const;
  QWidget* right_column() const { return right_column_; }
  QWidget* vertical_rule() const { return vertical_rule_; }
  QWidget* income_debt_rule() const { return income_debt_rule_; }
  // The tag groups of a column in display order.
  QList<CollapsibleSection*> tag_groups(const QString& column) const;
  // The rows of a server target; rows of closed groups are built for it.
  QList<SubRow*> server_rows(const QString& target) const;

 protected:
  bool event(QEvent* event) override;

 signals:
  void drag_requested();
  void detail_requested();
  void country_code_resolved(const QString& target, const QString& country_code);
  void section_states_changed();

 private:
  struct Block {
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QPushButton* add = nullptr;
    ReorderableList* groups = nullptr;
    CollapsibleSection* cancelled = nullptr;
    QLabel* total = nullptr;
    QLabel* daily = nullptr;
  };
  Block make_block(const QString& column, QWidget* parent);
  // Asks for a rebuild: at once, or when the hold ends.
  void rebuild();
  // Runs a rebuild that a hold kept back.
  void settle() const;
  void rebuild_now();
  // Updates the groups and Cancelled sections the items named were and are in, and the totals.
  void apply_item_changes(const ItemChanges& changes);
  void remember_placement(const FinancePlacement& placement, const QDate& today);
  void fill_cancelled(const QString& column, const QList<int>& indices);
  void title_cancelled(const QString& column, int count);
  // The column's tag groups; with `only`, the groups of other keys are kept as they are.
  void place_column(const QString& column, const FinancePlacement& placement, const QDate& today,
                    const QSet<QString>* only);
  CollapsibleSection* place_group(const QString& column, const QString& tag, const QList<int>& indices, int year,
                                  int month, CollapsibleSection* kept);
  // The rows of one group, reusing the kept rows that show the same item the same way.
  void fill_group(CollapsibleSection* section, const QList<SubscriptionItem>& group);
  SubRow* make_row(const SubscriptionItem& item, QWidget* parent);
  void index_server_row(SubRow* row);
  // Takes the section's rows out of the server-row index.
  void forget_server_rows(CollapsibleSection* section);
  void build_next_waiting_group();
  void lookup_missing_countries();
  void update_totals();
  void apply_visibility();
  void on_items_reordered(const QString& column, const QString& tag, const QStringList& ids);
  void on_groups_reordered(const QString& column, const QStringList& tags);
  void on_section_toggled(const QString& key, bool expanded);
  void changed();
  // A change of single items made here.
  void changed(const ItemChanges& items);
  QString tr_key(const QString& key) const;

  QList<SubscriptionItem> items_;
  QString lang_ = QStringLiteral("zh");
  QString settlement_ = QStringLiteral("USD");
  std::optional<ExchangeSnapshot> snapshot_;
  Translator translator_;
  std::function<void()> on_items_changed_;
  OrderedMap<QString> country_cache_;
  OrderedMap<ServerPingStatus> ping_cache_;
  QHash<QString, QList<SubRow*>> server_rows_;
  OrderedMap<bool> section_states_;
  OrderedMap<QStringList> group_orders_;
  QMap<QString, bool> visibility_;
  MenuExecutor menu_executor_;
  GeoTaskStarter geo_starter_;
  // Set when the card goes: its country lookups still queued are dropped.
  std::shared_ptr<std::atomic_bool> lookups_stop_;
  int holds_ = 0;
  bool rebuild_waiting_ = false;
  // Open groups of a card off screen whose rows are built one group per turn of the event loop.
  struct WaitingGroup {
    QPointer<CollapsibleSection> section;
    QList<SubscriptionItem> group;
    qsizetype built = 0;  // rows made so far
  };
  QList<WaitingGroup> waiting_groups_;
  QTimer* slice_timer_ = nullptr;
  bool slice_rests_ = false;
  // The estimated height of each column's groups placed so far in a rebuild.
  QHash<QString, int> column_height_;
  // Item id to the section key it shows under ("cost:AI", "cancelled:cost"), and the day the
  // placement was made for (income's pending flags and the month's amounts follow the day).
  QHash<QString, QString> placed_in_;
  QDate placed_on_;

  DragHandle* handle_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* header_summary_ = nullptr;
  QPushButton* detail_button_ = nullptr;
  QMap<QString, Block> blocks_;
  QWidget* right_column_ = nullptr;
  QWidget* vertical_rule_ = nullptr;
  QWidget* income_debt_rule_ = nullptr;
};

}  // namespace varnok
