// The user's changes to single items of the cost, income and debt card: add, edit, cancel at
// period end, resume, mark settled, delete, and the row menu that leads to them.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include "common/bilingual.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "dashboard/dashboard_state.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/item_dialog.h"
#include "ui/dialog_runner.h"

namespace varnok {

namespace {

// One item named in one of the change's lists.
ItemChanges one_item(QStringList ItemChanges::*list, const QString& id) {
  ItemChanges changes;
  (changes.*list).append(id);
  return changes;
}

}  // namespace

// The dialogs run their own loop, in which anything may happen to the card and its items: the
// dialog lives on the heap (a stack dialog would not survive its parent) and every use after the
// loop is checked again.
void CostIncomeCard::_add(const QString& category) {
  // Deleting the card during the nested loop sets this pointer to null; that is the only way to
  // notice it afterwards, since `this` would simply dangle.
  const QPointer<CostIncomeCard> self(this);
  QPointer<AddSubscriptionDialog> dialog = new AddSubscriptionDialog(lang_, std::nullopt, this);
  dialog->select_category(dialog_category_index(category));
  const int code = run_dialog(dialog);
  // The result is read before the dialog is deleted. A rejected dialog, or one destroyed along
  // with the card, gives no item, and the list stays as it was.
  const std::optional<SubscriptionItem> result =
      dialog && code == QDialog::Accepted ? dialog->result_item() : std::nullopt;
  delete dialog.data();
  if (!self || !result) return;
  items_.append(*result);
  // Naming the new id lets apply_item_changes redo only the section the item lands in.
  changed(one_item(&ItemChanges::added, result->id));
}

// Replaces the item in place, so it keeps its position in items_. The id is looked up twice,
// because an index found before the dialog may point at another item after it.
void CostIncomeCard::_on_edit(const QString& item_id) {
  const int index = find_item_index(items_, item_id);
  if (index < 0) return;
  const QPointer<CostIncomeCard> self(this);
  QPointer<AddSubscriptionDialog> dialog = new AddSubscriptionDialog(lang_, items_.at(index), this);
  const int code = run_dialog(dialog);
  const std::optional<SubscriptionItem> result =
      dialog && code == QDialog::Accepted ? dialog->result_item() : std::nullopt;
  delete dialog.data();
  if (!self || !result) return;
  // The items may have changed while the dialog ran: look again.
  const int now = find_item_index(items_, item_id);
  if (now < 0) return;
  items_[now] = *result;
  // A change notice uses one id to find both the section the item was in and the one it is in now.
  // If the dialog returned another id, that cannot work, so the whole card is rebuilt.
  if (result->id == item_id) {
    changed(one_item(&ItemChanges::changed, item_id));
  } else {
    changed();
  }
}

// An unknown id still rebuilds the card and runs the callback here, while the other actions return
// without doing anything.
void CostIncomeCard::_on_cancel(const QString& item_id) {
  const int index = find_item_index(items_, item_id);
  if (index < 0) {
    changed();
    return;
  }
  items_[index].cancel(clock_today());
  changed(one_item(&ItemChanges::changed, item_id));
}

void CostIncomeCard::_on_resubscribe(const QString& item_id) {
  const int index = find_item_index(items_, item_id);
  if (index < 0) return;
  // An empty end date takes back what cancel() set; the next placement then decides which section
  // shows the item.
  items_[index].end_date.clear();
  changed(one_item(&ItemChanges::changed, item_id));
}

void CostIncomeCard::_mark_income_settled(const QString& item_id) {
  const int index = find_item_index(items_, item_id);
  if (index < 0 || items_.at(index).category != u"income") return;
  items_[index].mark_income_settled_now();
  changed(one_item(&ItemChanges::changed, item_id));
}

void CostIncomeCard::_on_delete(const QString& item_id) {
  const int index = find_item_index(items_, item_id);
  if (index < 0) return;
  // Copied, because a reference into items_ could dangle if the list changes while the question is
  // open.
  const QString name = items_.at(index).name;
  const QPointer<CostIncomeCard> self(this);
  // The question has to come first in this condition: only after it returns can `self` tell
  // whether the card is still there for the lines below.
  if (!ask_yes_no(this, delete_question_title(lang_), delete_question_text(lang_, name)) || !self) return;
  // Removal goes by id, not by the index found above, which may be out of date by now.
  items_.removeIf([&item_id](const SubscriptionItem& item) { return item.id == item_id; });
  changed(one_item(&ItemChanges::removed, item_id));
}

void CostIncomeCard::_open_row_menu_later(const QString& item_id, const QPoint& global_pos) {
  // The lambda holds its own copy of the id, and whether the item is cancelled is read when the
  // menu opens, not when it was asked for.
  run_later(this, [this, item_id, global_pos] {
    const int i = find_item_index(items_, item_id);
    _open_row_menu(item_id, global_pos, i >= 0 && items_.at(i).is_cancelled());
  });
}

void CostIncomeCard::_ask_delete_later(const QString& item_id) {
  run_later(this, [this, item_id] { _on_delete(item_id); });
}

// Builds the menu without running it. Each entry carries a fixed action word as its data, so
// _open_row_menu can tell entries apart in either language; a new entry needs a branch there too.
QMenu* CostIncomeCard::_build_row_menu(const QString& item_id, bool cancelled) {
  const int index = find_item_index(items_, item_id);
  const SubscriptionItem* item = index >= 0 ? &items_.at(index) : nullptr;
  const RowMenuEntries entries = row_menu_entries(item, cancelled, clock_today());
  const bool zh = is_chinese(lang_);
  auto* menu = new QMenu(this);
  const auto add = [menu](const QString& text, const char* action) {
    menu->addAction(text)->setData(QString::fromLatin1(action));
  };
  add(zh ? QStringLiteral("修改") : QStringLiteral("Edit"), "edit");
  if (entries.copy_ip) add(zh ? QStringLiteral("复制 IP") : QStringLiteral("Copy IP"), "copy_ip");
  if (entries.mark_settled) add(zh ? QStringLiteral("已结算") : QStringLiteral("Mark settled"), "mark_settled");
  if (entries.resume) {
    add(zh ? QStringLiteral("恢复订阅") : QStringLiteral("Resume Subscription"), "resume");
  } else {
    add(zh ? QStringLiteral("取消订阅（到期后停扣）") : QStringLiteral("Cancel at period end"), "cancel");
  }
  add(zh ? QStringLiteral("删除记录") : QStringLiteral("Delete Record"), "delete");
  return menu;
}

void CostIncomeCard::_open_row_menu(const QString& item_id, const QPoint& global_pos, bool cancelled) {
  const QPointer<CostIncomeCard> self(this);
  QPointer<QMenu> menu = _build_row_menu(item_id, cancelled);
  QAction* chosen = menu_executor_ ? menu_executor_(menu, global_pos) : menu->exec(global_pos);
  // The menu is tested before `chosen` is touched, because its actions die with it. A menu closed
  // without a choice gives an empty word, which matches no branch.
  const QString action = menu && chosen ? chosen->data().toString() : QString();
  if (menu) menu->deleteLater();
  if (!self) return;
  if (action == u"edit") {
    _on_edit(item_id);
  } else if (action == u"copy_ip") {
    const int index = find_item_index(items_, item_id);
    // The id is looked up again, as the item may have gone while the menu was open.
    if (index >= 0) QGuiApplication::clipboard()->setText(py_strip(items_.at(index).name));
  } else if (action == u"mark_settled") {
    _mark_income_settled(item_id);
  } else if (action == u"resume") {
    _on_resubscribe(item_id);
  } else if (action == u"cancel") {
    _on_cancel(item_id);
  } else if (action == u"delete") {
    _on_delete(item_id);
  }
}

}  // namespace varnok
