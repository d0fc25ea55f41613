// The settings dialog's construction: its tabs, their widgets and the clock tab's city list.
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/constants.h"
#include "ui/flags.h"
#include "app/hotkeys.h"
#include "common/rate_sources.h"
#include "common/section_texts.h"
#include "common/shell_notices.h"
#include "ui/searchable_picker.h"
#include "ui/window_style.h"
#include "ui/wrapping_check_box.h"
#include "app/wise_token_panel.h"
#include "common/world_clock.h"
#include "app/world_clock_page.h"
#include "assistant_ui/ai_settings_panel.h"
#include "assistant/dashboard_ai_settings.h"
#include "core/text_util.h"
#include "ui/dialog_runner.h"
#include "ui/stay_on_top.h"

namespace varnok {

namespace {

// Records one chord at most: the first chord ends the recording, and the next press starts anew.
class SingleChordKeyEdit : public QKeySequenceEdit {
 public:
  using QKeySequenceEdit::QKeySequenceEdit;

 protected:
  // Handles the key in the base class first, then compares the sequence before and after to see
  // whether a chord was completed. A modifier pressed alone leaves the sequence empty, and a press
  // that changes nothing is left to the base class, so both return early.
  void keyPressEvent(QKeyEvent* event) override {
    const QKeySequence before = keySequence();
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence now = keySequence();
    if (now.isEmpty() || now == before) return;
    // Clearing and setting the sequence again resets the base class's recording, which would
    // otherwise wait for a second chord. With Ctrl+K pressed, now[0] is Ctrl+K, it becomes the
    // whole sequence, and a following F8 replaces it instead of giving "Ctrl+K, F8".
    clear();
    setKeySequence(QKeySequence(now[0]));
    // setKeySequence announces only keySequenceChanged. The dialog listens to editingFinished to
    // run _update_hotkey_ui, so it is emitted here by hand, without waiting for the base class's
    // timeout.
    emit editingFinished();
  }
};

// The tab widget's own look; the application style sheet has no rules for tabs.
constexpr char kTabsStyle[] = R"(
QTabWidget#SettingsTabs::pane { border: none; background: transparent; }
QTabWidget#SettingsTabs > QStackedWidget { background: transparent; }
QTabWidget#SettingsTabs QTabBar::tab {
  background: #1f1f1f; color: #a8a8a8; padding: 6px 12px; margin-right: 4px;
  border: 1px solid #2a2a2a; border-radius: 8px;
}
QTabWidget#SettingsTabs QTabBar::tab:selected { background: #2c2c2c; color: #d4d4d0; border-color: #3a3a3a; }
QTabWidget#SettingsTabs QTabBar::tab:hover { color: #d4d4d0; }
)";

// The object name selects the style sheet rule; an empty name leaves the label without one. Plain
// text format shows a "<" or "&" in a translated text or city name as it is, instead of having it
// read as markup.
QLabel* make_label(QWidget* parent, const char* object_name, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(object_name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QPushButton* make_button(QWidget* parent, const char* object_name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(object_name));
  // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter pressed in
  // another field could then click one of them.
  button->setAutoDefault(false);
  return button;
}

// A settings tab: a frameless scroll area holding a column with the section card, then (unless
// the card fills the tab) a stretch.
struct TabParts {
  // Plain pointers without ownership: the scroll area owns the content widget and through it the
  // card and both layouts. The tab itself has no parent until addTab takes it over.
  QScrollArea* tab;
  QFrame* card;
  QVBoxLayout* layout;  // the card's
  // The content's outer layout, with the card at index 0. The general tab uses it to put rows
  // below the card.
  QVBoxLayout* column;
};

// Builds the empty frame that the five tab builders fill through the returned layout. With fill
// set, the card takes all the height; otherwise it keeps its natural height and the stretch below
// takes the rest.
TabParts make_tab(bool fill = false) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the viewport's width, which is what makes wrapping labels wrap;
  // without it the content would stay at its own size.
  scroll->setWidgetResizable(true);
  // Every text wraps, so a tab never needs to scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* card = new QFrame(content);
  card->setObjectName(QStringLiteral("SettingsSubCard"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);
  column->addWidget(card, fill ? 1 : 0);
  if (!fill) column->addStretch(1);
  scroll->setWidget(content);
  // The dialog's dark background shows through around the card.
  scroll->viewport()->setAutoFillBackground(false);
  // This has to come after setWidget, which turns autoFillBackground on for the widget it is
  // given. Done earlier, it would be undone and the content would paint its own background.
  content->setAutoFillBackground(false);
  return {.tab = scroll, .card = card, .layout = layout, .column = column};
}

// A picker with its add button beside it.
QHBoxLayout* make_picker_row(QFrame* card, SearchableOptionPicker** picker, QPushButton** button) {
  // The row has no parent yet; the caller must add it to a layout. The two widgets belong to the
  // card from the start and are handed back through the pointer arguments, so the callers can pass
  // the dialog's members directly.
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  *picker = new SearchableOptionPicker(false, card);
  *button = make_button(card, "DialogButton");
  // Stretch 1 gives the picker all the spare width, while the button stays as wide as its text
  // needs.
  row->addWidget(*picker, 1);
  row->addWidget(*button);
  return row;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// City row

SettingsCityRow::SettingsCityRow(const QString& id, const QString& lang, Translator tr, QWidget* parent)
    : QFrame(parent), city_id(id), language_code(lang), translator(std::move(tr)) {
  setObjectName(QStringLiteral("SettingsItemRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(8);

  flag_label = new QLabel(this);
  flag_label->setFixedSize(24, 18);
  _apply_flag_pixmap_to_label(flag_label, _clock_city_flag(city_id));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // No object name here, because the look comes from the label's own style sheet set below.
  name_label = make_label(this, "");
  name_label->setText(_clock_city_name(city_id, language_code));
  name_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(QLatin1String(UI_TEXT_PRIMARY)));
  meta_label = make_label(this, "MetaText");
  meta_label->setText(_clock_city_meta(city_id));
  column->addWidget(name_label);
  column->addWidget(meta_label);

  remove_button = make_button(this, "RemoveButton");
  remove_button->setText(QStringLiteral("×"));
  remove_button->setFixedSize(20, 20);
  // An empty translator cannot be called, so the row then shows the text key itself as the tool
  // tip.
  remove_button->setToolTip(translator ? translator(QStringLiteral("remove_city")) : QStringLiteral("remove_city"));
  // The row only reports the click with its city id. It does not remove itself; the dialog does
  // that in _on_remove_city.
  connect(remove_button, &QPushButton::clicked, this, [this] { emit remove_requested(city_id); });

  layout->addWidget(flag_label);
  layout->addLayout(column, 1);
  layout->addWidget(remove_button);
}

// Applies the flag again on every show, in addition to the constructor, so the label does not
// depend on the pixmap chosen before the row was in a visible window.
void SettingsCityRow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  _apply_flag_pixmap_to_label(flag_label, _clock_city_flag(city_id));
}

// ---------------------------------------------------------------------------------------------
// Dialog: construction

const QList<QString>& SettingsDialog::TAB_NAMES() {
  // The order must match the addTab calls in _build_ui, since a name's position in this list is
  // its tab index: "clock" is 2. A tab moved there has to move here as well.
  static const QList<QString> names = {"general", "rate", "clock", "dashboard", "ai"};
  return names;
}

// The order matters: the state is settled first, then the widgets are built from it, then the
// pickers and lists are filled, and the texts come last. No caller can have connected to the
// dialog's signals yet, so anything emitted during construction reaches nobody outside.
SettingsDialog::SettingsDialog(const SettingsDialogOptions& options, QWidget* parent)
    : QDialog(parent),
      _catalog(options.catalog),
      _added_codes(options.added_codes),
      _translator(options.translator),
      _language_code(options.values.language_code),
      _decimal_places(std::clamp(options.values.decimal_places, 1, 8)),
      _settlement_currency(normalize_settlement_currency(options.values.settlement_currency)),
      _ai_settings_saver(options.ai_settings_saver) {
  const SettingsValues& v = options.values;
  // A missing list and an empty one are treated alike, so the dialog never opens without cities
  // because of its options.
  _clock_city_ids =
      options.clock_city_ids && !options.clock_city_ids->isEmpty() ? *options.clock_city_ids : DEFAULT_CITY_IDS();
  // Every module starts as visible before the caller's map is merged in. A map holding only one
  // key therefore changes that flag alone and leaves the others on.
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) _dashboard_visibility.insert(key, true);
  _merge_visibility(v.dashboard_visibility);

  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowModality(Qt::ApplicationModal);
  setModal(true);
  // setWindowFlags replaces the whole set of flags, so the stay-on-top step below has to follow
  // it. Without a frame there is no title bar, which is why the dialog carries its own title label
  // and close button.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setMinimumSize(430, 620);
  apply_window_style(this, QLatin1String(kTabsStyle));
  _inherit_stay_on_top_from_parent(this, parent);

  // Created before _build_ui and without a parent, because _build_rate_tab places it in its card
  // and _build_ui connects its signal. Created later, both would use a null pointer.
  wise_panel = new WiseTokenPanel(v.wise_token_saved, v.wise_token_from_env, _translator, _language_code);
  _build_ui(v.launch_on_startup, v.minimize_to_tray_on_close, v.hotkey_enabled, v.hotkey_text, options.use_12h);

  _fill_language_picker(_language_code);
  _fill_interval_picker(QString::number(v.refresh_interval_minutes));
  // Takes the clamped member and not the caller's value: a stored 12 was limited to 8 above and
  // selects 8, and a stored 0 selects 1.
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(v.rate_source_id);

  // Missing settings become an empty object here, so the panel is always built from a given value
  // and not through the parameter's nullopt default.
  _rebuild_ai_settings_panel(options.ai_settings.value_or(ordered_json::object()));
  _fill_add_currency_picker();
  _rebuild_city_list();
  _set_dashboard_boxes();
  _sync_dashboard_boxes();
  _update_hotkey_ui();
  _update_wise_panel();
  // The builders leave tab titles, labels and most buttons without text, so this has to run once
  // every widget exists.
  retranslate();
  // Only a shown tab knows its content's final width (the assistant page builds its parts then).
  installEventFilter(this);
  // A page is first shown when its tab is chosen, so its widths are fitted again on each change of
  // tab. This is connected after all the tabs were added, and adding them therefore does not
  // trigger it.
  connect(tabs, &QTabWidget::currentChanged, this, [this] { _fit_tab_widths(); });
}

// Works in three steps that must keep their order: build the tabs, which sets the widget members,
// then put in the starting values, then connect the signals. wise_panel must exist already.
void SettingsDialog::_build_ui(bool launch_on_startup, bool minimize_to_tray_on_close, bool hotkey_enabled,
                               const QString& hotkey_text, bool use_12h) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("DialogCard"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  outer->addWidget(card);

  title_label = make_label(card, "SettingsTitle");
  tabs = new QTabWidget(card);
  tabs->setObjectName(QStringLiteral("SettingsTabs"));
  // Every tab title shows whole: the dialog grows to the row of titles instead of hiding some
  // behind scroll arrows.
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideNone);
  // The titles are empty at first. The order of these calls fixes the tab indices that TAB_NAMES
  // lists.
  tabs->addTab(_build_general_tab(), QString());
  tabs->addTab(_build_rate_tab(), QString());
  tabs->addTab(_build_clock_tab(), QString());
  tabs->addTab(_build_dashboard_tab(), QString());
  tabs->addTab(_build_ai_tab(), QString());

  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  close_button = make_button(card, "DialogButton");
  save_button = make_button(card, "DialogPrimaryButton");
  footer->addWidget(close_button);
  footer->addWidget(save_button);

  layout->addWidget(title_label);
  layout->addWidget(tabs, 1);
  layout->addLayout(footer);

  // Set before the connections below, so that loading the starting values does not run the slots
  // meant for changes by the user.
  startup_check->setChecked(launch_on_startup);
  tray_check->setChecked(minimize_to_tray_on_close);
  hotkey_check->setChecked(hotkey_enabled);
  _set_hotkey_field(hotkey_text);
  time_format_check->setChecked(use_12h);

  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_button, &QPushButton::clicked, this, &SettingsDialog::_emit_save_and_accept);
  connect(hotkey_check, &QCheckBox::toggled, this, &SettingsDialog::_update_hotkey_ui);
  connect(hotkey_edit, &QKeySequenceEdit::editingFinished, this, &SettingsDialog::_update_hotkey_ui);
  connect(language_picker, &SearchableOptionPicker::currentIndexChanged, this, &SettingsDialog::_on_language_picked);
  connect(rate_source_picker, &SearchableOptionPicker::currentIndexChanged, this,
          &SettingsDialog::_on_rate_source_picked);
  connect(settlement_picker, &SearchableOptionPicker::currentIndexChanged, this,
          &SettingsDialog::_on_settlement_picked);
  connect(add_currency_button, &QPushButton::clicked, this, &SettingsDialog::_on_add_currency);
  connect(add_city_button, &QPushButton::clicked, this, &SettingsDialog::_on_add_city);
  // Signal to signal: the panel's change is passed on as the dialog's own, at once and without
  // waiting for Save.
  connect(wise_panel, &WiseTokenPanel::wise_token_changed, this, &SettingsDialog::wise_token_changed);
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    // The box is present for each key because _build_dashboard_tab fills the map from the same
    // list. The lambda copies key, since it is called long after the loop variable is gone.
    connect(dashboard_checks.value(key), &QCheckBox::toggled, this, [this, key] {
      emit dashboard_visibility_changed(_dashboard_visibility_payload());
      // The other boxes depend only on the finance group, so only its toggle brings them into
      // line. The signal can go out before that, because the payload already counts cost, income
      // and debt as off while the group is off.
      if (key == QLatin1String("finance_group")) _sync_dashboard_boxes();
    });
  }
}

// Lays out two equal columns in the card, startup and language on the left, the hotkey on the
// right, and puts the about line under the card, directly in the tab's column.
QWidget* SettingsDialog::_build_general_tab() {
  const auto [tab, card, card_layout, column] = make_tab();

  general_title = make_label(card, "SettingsSectionTitle");
  card_layout->addWidget(general_title);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(8);
  auto* left = new QFrame(card);
  left->setObjectName(QStringLiteral("SettingsItemRow"));
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(12, 12, 12, 12);
  left_layout->setSpacing(8);
  // Long texts wrap (German, French, Spanish, Japanese) instead of widening their column.
  startup_check = new WrappingCheckBox(left);
  tray_check = new WrappingCheckBox(left);
  language_label = make_label(left, "DialogText", true);
  language_picker = new SearchableOptionPicker(false, left);
  left_layout->addWidget(startup_check);
  left_layout->addWidget(tray_check);
  left_layout->addWidget(language_label);
  left_layout->addWidget(language_picker);
  // The columns share one height, so the shorter one needs the stretch to keep its widgets
  // together at the top.
  left_layout->addStretch(1);

  auto* right = new QFrame(card);
  right->setObjectName(QStringLiteral("SettingsItemRow"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(12, 12, 12, 12);
  right_layout->setSpacing(10);
  hotkey_title = make_label(right, "SettingsSectionTitle", true);
  hotkey_description = make_label(right, "MetaText", true);
  hotkey_check = new WrappingCheckBox(right);
  hotkey_label = make_label(right, "DialogText", true);
  hotkey_edit = new SingleChordKeyEdit(right);
  hotkey_edit->setObjectName(QStringLiteral("HotkeyEdit"));
  hotkey_hint = make_label(right, "MetaText", true);
  for (QWidget* w : std::initializer_list<QWidget*>{hotkey_title, hotkey_description, hotkey_check, hotkey_label,
                                                    hotkey_edit, hotkey_hint})
    right_layout->addWidget(w);
  right_layout->addStretch(1);

  // Equal columns: each gets half of the width whatever its texts would ask for.
  for (QFrame* half : {left, right}) {
    // Ignored drops the size hint from the calculation, and the equal stretch factors below then
    // decide alone. With 408 pixels inside the card and a spacing of 8, each column gets 200.
    QSizePolicy policy = half->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    half->setSizePolicy(policy);
  }
  columns->addWidget(left, 1);
  columns->addWidget(right, 1);
  card_layout->addLayout(columns);

  // Child of the content widget and not of the card, because it sits in the outer column.
  auto* separator = new QFrame(tab->widget());
  separator->setObjectName(QStringLiteral("SettingsSeparator"));
  separator->setFixedHeight(1);
  auto* about = new QHBoxLayout;
  about_link = new QLabel(tab->widget());
  about_link->setObjectName(QStringLiteral("AboutLink"));
  // Unlike the labels from make_label this one holds a link, which needs rich text to be
  // clickable. A click opens it through the system without a slot of the dialog.
  about_link->setTextFormat(Qt::RichText);
  about_link->setWordWrap(true);
  about_link->setOpenExternalLinks(true);
  about_meta = make_label(tab->widget(), "AboutAppMeta");
  about_meta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  about->addWidget(about_link, 1);
  about->addWidget(about_meta, 0, Qt::AlignRight | Qt::AlignVCenter);
  // Below the card, above the column's stretch.
  column->insertWidget(1, separator);
  // The column starts as card 0, stretch 1. The separator goes in at 1 and pushes the stretch to
  // 2, then this row goes in at 2 and pushes it to 3, so the free space stays at the bottom.
  column->insertLayout(2, about);
  return tab;
}

QWidget* SettingsDialog::_build_rate_tab() {
  const auto [tab, card, layout, column] = make_tab();

  rate_title = make_label(card, "SettingsSectionTitle");
  add_currency_label = make_label(card, "DialogText");
  // Sets both member pointers, which _build_ui needs later for its connections.
  QHBoxLayout* add_row = make_picker_row(card, &add_currency_picker, &add_currency_button);
  decimals_label = make_label(card, "DialogText");
  decimals_picker = new SearchableOptionPicker(false, card);
  interval_label = make_label(card, "DialogText");
  interval_picker = new SearchableOptionPicker(false, card);
  rate_source_label = make_label(card, "DialogText");
  rate_source_picker = new SearchableOptionPicker(false, card);
  // Gives the panel, created without a parent in the constructor, to this card, which from here on
  // owns and deletes it.
  wise_panel->setParent(card);
  offline_label = make_label(card, "OfflineLabel");
  // Hidden from the start; a hidden widget takes no room in the layout, so the card shows no gap
  // for it.
  offline_label->hide();

  layout->addWidget(rate_title);
  layout->addWidget(add_currency_label);
  layout->addLayout(add_row);
  for (QWidget* w : std::initializer_list<QWidget*>{decimals_label, decimals_picker, interval_label, interval_picker,
                                                    rate_source_label, rate_source_picker, wise_panel, offline_label})
    layout->addWidget(w);
  return tab;
}

QWidget* SettingsDialog::_build_clock_tab() {
  const auto [tab, card, layout, column] = make_tab();

  clock_title = make_label(card, "SettingsSectionTitle");
  clock_cities_label = make_label(card, "DialogText");
  QHBoxLayout* add_row = make_picker_row(card, &city_picker, &add_city_button);
  current_cities_label = make_label(card, "DialogText");
  // Stays empty here; _rebuild_city_list fills it and refills it whenever it runs.
  city_list_layout = new QVBoxLayout;
  city_list_layout->setContentsMargins(0, 0, 0, 0);
  city_list_layout->setSpacing(8);
  time_format_label = make_label(card, "DialogText");
  time_format_check = new WrappingCheckBox(card);

  layout->addWidget(clock_title);
  layout->addWidget(clock_cities_label);
  layout->addLayout(add_row);
  layout->addWidget(current_cities_label);
  // Only after this call does the list's parentWidget() return the card. _rebuild_city_list uses
  // that as the parent of its rows, so it must not run before this tab is built.
  layout->addLayout(city_list_layout);
  layout->addWidget(time_format_label);
  layout->addWidget(time_format_check);
  return tab;
}

QWidget* SettingsDialog::_build_dashboard_tab() {
  const auto [tab, card, layout, column] = make_tab();

  dashboard_title = make_label(card, "SettingsSectionTitle");
  dashboard_hint = make_label(card, "MetaText", true);
  settlement_label = make_label(card, "DialogText");
  settlement_picker = new SearchableOptionPicker(false, card);
  layout->addWidget(dashboard_title);
  layout->addWidget(dashboard_hint);
  layout->addWidget(settlement_label);
  layout->addWidget(settlement_picker);
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    auto* box = new WrappingCheckBox(card);
    // The boxes appear in the order of the key list. The map sorts by key, so code that needs the
    // order on screen has to walk the key list and not the map.
    dashboard_checks.insert(key, box);
    layout->addWidget(box);
  }
  return tab;
}

QWidget* SettingsDialog::_build_ai_tab() {
  // This tab fills its height: the card stretches with the dialog, and the host's stretch factor
  // below passes that height on to the assistant's panel.
  const auto [tab, card, layout, column] = make_tab(true);
  tab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  ai_title = make_label(card, "SettingsSectionTitle");
  ai_hint = make_label(card, "MetaText", true);
  // An empty host with its layout ready, so that the panel can be built anew without touching the
  // title and the hint above it.
  ai_host = new QWidget(card);
  auto* host_layout = new QVBoxLayout(ai_host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ai_title);
  layout->addWidget(ai_hint);
  layout->addWidget(ai_host, 1);
  return tab;
}

// Offers only what is not in the list yet: first the preset cities, then the UTC offsets, sorted
// together by label. The result depends on the current cities and language, so it has to run again
// when either changes.
void SettingsDialog::_populate_city_combo() {
  QList<PickerOption> options;
  for (const CityPreset& preset : CITY_PRESETS())
    if (!_clock_city_ids.contains(preset.city_id))
      options.append({preset.city_id, _clock_city_name(preset.city_id, _language_code), _clock_city_flag(preset.city_id)});
  for (int hours : UTC_CITY_OFFSETS()) {
    const QString id = _utc_city_id(hours);
    // Offset entries stand for no country, so they carry no flag.
    if (!_clock_city_ids.contains(id)) options.append({id, _clock_city_name(id, _language_code), std::nullopt});
  }
  // Compares in lower case, so "athens" comes before "Berlin" although capitals sort first by
  // code. The stable sort keeps entries with equal labels in the order they were added, presets
  // before offsets.
  std::stable_sort(options.begin(), options.end(), [](const PickerOption& a, const PickerOption& b) {
    return a.label.toLower() < b.label.toLower();
  });
  const bool none_left = options.isEmpty();
  // With everything added, a single entry with an empty id explains the empty choice. The add
  // button is disabled below in the same case, so that entry cannot be added through it.
  if (none_left) options.append({QString(), _translator(QStringLiteral("all_cities_added")), std::nullopt});
  // Refilling is not a choice by the user, so the picker stays silent meanwhile. The earlier state
  // is put back instead of plain false, which keeps a block set by a caller in force.
  const bool blocked = city_picker->blockSignals(true);
  city_picker->set_options(options, std::nullopt);
  city_picker->blockSignals(blocked);
  add_city_button->setEnabled(!none_left);
}

// Throws the whole list away and builds it from _clock_city_ids, so the rows never need to be
// matched with the ids one by one. The rows are deleted late also because remove_requested passes
// a reference to the row's own city_id, which must stay valid until the slot is done.
void SettingsDialog::_rebuild_city_list() {
  while (QLayoutItem* item = city_list_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A row's own remove click lands here: delete it once its signal has returned.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it leaves its widget alone. The stretch at
    // the end has no widget, so for it this is all there is to do.
    delete item;
  }
  // The old rows still exist until the event loop deletes them. Dropping the pointers now keeps
  // city_rows() from returning rows that are about to go.
  city_list_widgets.clear();
  QWidget* parent = city_list_layout->parentWidget();
  if (_clock_city_ids.isEmpty()) {
    QLabel* empty = make_label(parent, "DialogText");
    empty->setText(_translator(QStringLiteral("added")));
    city_list_layout->addWidget(empty);
    city_list_widgets.append(empty);
  } else {
    for (const QString& id : _clock_city_ids) {
      auto* row = new SettingsCityRow(id, _language_code, _translator, parent);
      // The row is the sender, so this connection ends by itself when the row is deleted.
      connect(row, &SettingsCityRow::remove_requested, this, &SettingsDialog::_on_remove_city);
      city_list_layout->addWidget(row);
      city_list_widgets.append(row);
    }
  }
  // Keeps the rows together at the top. The next rebuild takes it out along with them, so
  // stretches do not pile up: three cities always give four items.
  city_list_layout->addStretch(1);
}

QList<SettingsCityRow*> SettingsDialog::city_rows() const {
  QList<SettingsCityRow*> rows;
  // The list may hold the plain label shown for no cities; the cast gives null for it and it is
  // left out. The rows come back in the order of _clock_city_ids and still belong to the card.
  for (QWidget* w : city_list_widgets)
    if (auto* row = qobject_cast<SettingsCityRow*>(w)) rows.append(row);
  return rows;
}

}  // namespace varnok
