#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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

constexpr const char* kHotkeyKeys[] = {"title", "description", "enable", "label",    "hint",
                                       "empty", "invalid",     "saved",  "disabled", "conflict"};
constexpr int kHotkeyKeyCount = sizeof(kHotkeyKeys) / sizeof(kHotkeyKeys[0]);

struct HotkeyTexts {
  const char* lang;
  const char* text[kHotkeyKeyCount];
};

// clang-format off
constexpr HotkeyTexts kHotkeyTexts[] = {
  {"en", {"Global Hotkey",
          "Quickly show or hide the app window while it keeps running in the tray.",
          "Enable hotkey", "Show / hide window",
          "Supports 1 key or a 2-3 key combo. It toggles between tray and window.",
          "Enter a hotkey first.",
          "Invalid hotkey. Use 1 key or a 2-3 key combination.",
          "Current hotkey: {hotkey}", "Hotkey disabled.",
          "Failed to register hotkey, it may already be in use: {hotkey}"}},
  {"zh", {"全局热键",
          "使用快捷键快速显示或收起软件窗口，适合常驻托盘时使用。",
          "启用热键", "弹出 / 收起窗口",
          "支持 1 键，或 2-3 键组合；会在托盘和窗口之间切换。",
          "请输入热键。",
          "热键格式无效，请输入 1 键或 2-3 键组合。",
          "当前已保存热键：{hotkey}", "热键未启用。",
          "热键注册失败，可能已被其他程序占用：{hotkey}"}},
  {"es", {"Atajo global",
          "Muestra u oculta rápidamente la ventana mientras la aplicación sigue en la bandeja.",
          "Activar atajo", "Mostrar / ocultar ventana",
          "Admite 1 tecla o una combinación de 2-3 teclas. Alterna entre la bandeja y la ventana.",
          "Introduce primero un atajo.",
          "Atajo no válido. Usa 1 tecla o una combinación de 2-3 teclas.",
          "Atajo actual: {hotkey}", "Atajo desactivado.",
          "No se pudo registrar el atajo; puede estar en uso: {hotkey}"}},
  {"de", {"Globales Hotkey",
          "Zeigt oder verbirgt das Fenster schnell, waehrend die App im Infobereich weiterlaeuft.",
          "Hotkey aktivieren", "Fenster anzeigen / ausblenden",
          "Unterstuetzt 1 Taste oder eine Kombination aus 2-3 Tasten. Wechselt zwischen Infobereich und Fenster.",
          "Bitte zuerst einen Hotkey eingeben.",
          "Ungueltiger Hotkey. Verwenden Sie 1 Taste oder eine Kombination aus 2-3 Tasten.",
          "Aktueller Hotkey: {hotkey}", "Hotkey deaktiviert.",
          "Hotkey konnte nicht registriert werden, moeglicherweise bereits belegt: {hotkey}"}},
  {"fr", {"Raccourci global",
          "Affiche ou masque rapidement la fenetre pendant que l'application reste dans la zone de notification.",
          "Activer le raccourci", "Afficher / masquer la fenetre",
          "Prend en charge 1 touche ou une combinaison de 2-3 touches. Bascule entre la zone de notification et la fenetre.",
          "Saisissez d'abord un raccourci.",
          "Raccourci invalide. Utilisez 1 touche ou une combinaison de 2-3 touches.",
          "Raccourci actuel : {hotkey}", "Raccourci desactive.",
          "Impossible d'enregistrer le raccourci, il est peut-etre deja utilise : {hotkey}"}},
  {"ja", {"グローバルホットキー",
          "トレイに常駐したまま、ウィンドウをすばやく表示・非表示にします。",
          "ホットキーを有効にする", "ウィンドウの表示 / 非表示",
          "1 キー、または 2～3 キーの組み合わせに対応します。トレイとウィンドウを切り替えます。",
          "先にホットキーを入力してください。",
          "ホットキーが無効です。1 キーまたは 2～3 キーの組み合わせを入力してください。",
          "現在のホットキー: {hotkey}", "ホットキーは無効です。",
          "ホットキーを登録できませんでした。既に他のアプリが使用している可能性があります: {hotkey}"}},
  {"ko", {"전역 단축키",
          "트레이에서 실행 중일 때 창을 빠르게 표시하거나 숨깁니다.",
          "단축키 사용", "창 표시 / 숨기기",
          "1개 키 또는 2-3개 키 조합을 지원합니다. 트레이와 창 사이를 전환합니다.",
          "먼저 단축키를 입력하세요.",
          "잘못된 단축키입니다. 1개 키 또는 2-3개 키 조합을 사용하세요.",
          "현재 단축키: {hotkey}", "단축키가 꺼져 있습니다.",
          "단축키를 등록하지 못했습니다. 다른 프로그램이 사용 중일 수 있습니다: {hotkey}"}},
};
// clang-format on

struct BoxLabel {
  const char* zh;
  const char* en;
};
const QHash<QString, BoxLabel>& visibility_labels() {
  static const QHash<QString, BoxLabel> labels = {
      {"mini_rate", {"迷你汇率", "Mini rates"}},      {"server_monitor", {"服务器监控", "Server monitor"}},
      {"timeline", {"时间轴", "Timeline"}},           {"finance_group", {"财务整个组", "Finance group"}},
      {"cost", {"支出", "Spending"}},                 {"income", {"收入", "Income"}},
      {"debt", {"欠债", "Debt"}}};
  return labels;
}

// Key names of the key field -> the parser's, and back (the parser's normalised labels).
const QList<QPair<QString, QString>>& field_parser_names() {
  static const QList<QPair<QString, QString>> names = {
      {"Meta", "Win"}, {"Del", "Delete"}, {"Ins", "Insert"}, {"PgDown", "PgDn"}};
  return names;
}

QString map_parts(const QString& text, const std::function<QString(const QString&)>& map) {
  QStringList parts = text.split(QLatin1Char('+'));
  for (QString& part : parts) part = map(part);
  return parts.join(QLatin1Char('+'));
}

QString hotkey_fill(QString text, const QString& hotkey) { return text.replace(QStringLiteral("{hotkey}"), hotkey); }

// Records one chord at most: the first chord ends the recording, and the next press starts anew.
class SingleChordKeyEdit : public QKeySequenceEdit {
 public:
  using QKeySequenceEdit::QKeySequenceEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QKeySequence before = keySequence();
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence now = keySequence();
    if (now.isEmpty() || now == before) return;
    clear();
    setKeySequence(QKeySequence(now[0]));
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
  button->setAutoDefault(false);
  return button;
}

// A frameless scroll area holding a column: the section card, then (unless `fill`) a stretch.
QScrollArea* make_tab(QFrame** card, QVBoxLayout** card_layout, QVBoxLayout** column, bool fill = false) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Every text wraps, so a tab never needs to scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  *column = new QVBoxLayout(content);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(12);
  *card = new QFrame(content);
  (*card)->setObjectName(QStringLiteral("SettingsSubCard"));
  *card_layout = new QVBoxLayout(*card);
  (*card_layout)->setContentsMargins(14, 14, 14, 14);
  (*card_layout)->setSpacing(8);
  (*column)->addWidget(*card, fill ? 1 : 0);
  if (!fill) (*column)->addStretch(1);
  scroll->setWidget(content);
  // The dialog's dark background shows through around the card.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

const QHash<QString, QHash<QString, QString>>& HOTKEY_UI_TEXT() {
  static const SectionTextTable table = make_section_text_table(kHotkeyKeys, kHotkeyTexts);
  return table;
}

QString hotkey_ui_text(const QString& lang, const QString& key) { return section_text(HOTKEY_UI_TEXT(), lang, key); }

QString _hotkey_field_to_parser(const QString& field_text) {
  return map_parts(field_text, [](const QString& part) {
    for (const auto& [field, parser] : field_parser_names())
      if (part == field) return parser;
    return part;
  });
}

QString _hotkey_parser_to_field(const QString& hotkey_text) {
  QString text = hotkey_text;
  try {
    text = parse_hotkey(hotkey_text).normalized;
  } catch (const HotkeyParseError&) {
    // Left as given: the field shows what it can of it and the hint calls it invalid.
  }
  return map_parts(text, [](const QString& part) {
    const QString key = py_strip(part);
    for (const auto& [field, parser] : field_parser_names())
      if (key.compare(parser, Qt::CaseInsensitive) == 0) return field;
    return part;
  });
}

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
  remove_button->setToolTip(translator ? translator(QStringLiteral("remove_city")) : QStringLiteral("remove_city"));
  connect(remove_button, &QPushButton::clicked, this, [this] { emit remove_requested(city_id); });

  layout->addWidget(flag_label);
  layout->addLayout(column, 1);
  layout->addWidget(remove_button);
}

void SettingsCityRow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  _apply_flag_pixmap_to_label(flag_label, _clock_city_flag(city_id));
}

// ---------------------------------------------------------------------------------------------
// Dialog: construction

const QList<QString>& SettingsDialog::TAB_NAMES() {
  static const QList<QString> names = {"general", "rate", "clock", "dashboard", "ai"};
  return names;
}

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
  _clock_city_ids =
      options.clock_city_ids && !options.clock_city_ids->isEmpty() ? *options.clock_city_ids : DEFAULT_CITY_IDS();
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) _dashboard_visibility.insert(key, true);
  _merge_visibility(v.dashboard_visibility);

  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowModality(Qt::ApplicationModal);
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setMinimumSize(430, 620);
  setStyleSheet(WINDOW_STYLESHEET + QLatin1String(kTabsStyle));
  _inherit_stay_on_top_from_parent(this, parent);

  wise_panel = new WiseTokenPanel(v.wise_token_saved, v.wise_token_from_env, _translator, _language_code);
  _build_ui(v.launch_on_startup, v.minimize_to_tray_on_close, v.hotkey_enabled, v.hotkey_text, options.use_12h);

  _fill_language_picker(_language_code);
  _fill_interval_picker(QString::number(v.refresh_interval_minutes));
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(v.rate_source_id);

  _rebuild_ai_settings_panel(options.ai_settings.value_or(ordered_json::object()));
  _fill_add_currency_picker();
  _rebuild_city_list();
  _set_dashboard_boxes();
  _sync_dashboard_boxes();
  _update_hotkey_ui();
  _update_wise_panel();
  retranslate();
  // Only a shown tab knows its content's final width (the assistant page builds its parts then).
  installEventFilter(this);
  connect(tabs, &QTabWidget::currentChanged, this, [this] { _fit_tab_widths(); });
}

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
  connect(wise_panel, &WiseTokenPanel::wise_token_changed, this, &SettingsDialog::wise_token_changed);
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    connect(dashboard_checks.value(key), &QCheckBox::toggled, this, [this, key] {
      emit dashboard_visibility_changed(_dashboard_visibility_payload());
      if (key == QLatin1String("finance_group")) _sync_dashboard_boxes();
    });
  }
}

QWidget* SettingsDialog::_build_general_tab() {
  QFrame* card = nullptr;
  QVBoxLayout* card_layout = nullptr;
  QVBoxLayout* column = nullptr;
  QScrollArea* tab = make_tab(&card, &card_layout, &column);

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
    QSizePolicy policy = half->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    half->setSizePolicy(policy);
  }
  columns->addWidget(left, 1);
  columns->addWidget(right, 1);
  card_layout->addLayout(columns);

  auto* separator = new QFrame(tab->widget());
  separator->setObjectName(QStringLiteral("SettingsSeparator"));
  separator->setFixedHeight(1);
  auto* about = new QHBoxLayout;
  about_link = new QLabel(tab->widget());
  about_link->setObjectName(QStringLiteral("AboutLink"));
  about_link->setTextFormat(Qt::RichText);
  about_link->setWordWrap(true);
  about_link->setOpenExternalLinks(true);
  about_meta = make_label(tab->widget(), "AboutAppMeta");
  about_meta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  about->addWidget(about_link, 1);
  about->addWidget(about_meta, 0, Qt::AlignRight | Qt::AlignVCenter);
  // Below the card, above the column's stretch.
  column->insertWidget(1, separator);
  column->insertLayout(2, about);
  return tab;
}

QWidget* SettingsDialog::_build_rate_tab() {
  QFrame* card = nullptr;
  QVBoxLayout* layout = nullptr;
  QVBoxLayout* column = nullptr;
  QScrollArea* tab = make_tab(&card, &layout, &column);

  rate_title = make_label(card, "SettingsSectionTitle");
  add_currency_label = make_label(card, "DialogText");
  auto* add_row = new QHBoxLayout;
  add_row->setSpacing(8);
  add_currency_picker = new SearchableOptionPicker(false, card);
  add_currency_button = make_button(card, "DialogButton");
  add_row->addWidget(add_currency_picker, 1);
  add_row->addWidget(add_currency_button);
  decimals_label = make_label(card, "DialogText");
  decimals_picker = new SearchableOptionPicker(false, card);
  interval_label = make_label(card, "DialogText");
  interval_picker = new SearchableOptionPicker(false, card);
  rate_source_label = make_label(card, "DialogText");
  rate_source_picker = new SearchableOptionPicker(false, card);
  wise_panel->setParent(card);
  offline_label = make_label(card, "OfflineLabel");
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
  QFrame* card = nullptr;
  QVBoxLayout* layout = nullptr;
  QVBoxLayout* column = nullptr;
  QScrollArea* tab = make_tab(&card, &layout, &column);

  clock_title = make_label(card, "SettingsSectionTitle");
  clock_cities_label = make_label(card, "DialogText");
  auto* add_row = new QHBoxLayout;
  add_row->setSpacing(8);
  city_picker = new SearchableOptionPicker(false, card);
  add_city_button = make_button(card, "DialogButton");
  add_row->addWidget(city_picker, 1);
  add_row->addWidget(add_city_button);
  current_cities_label = make_label(card, "DialogText");
  city_list_layout = new QVBoxLayout;
  city_list_layout->setContentsMargins(0, 0, 0, 0);
  city_list_layout->setSpacing(8);
  time_format_label = make_label(card, "DialogText");
  time_format_check = new WrappingCheckBox(card);

  layout->addWidget(clock_title);
  layout->addWidget(clock_cities_label);
  layout->addLayout(add_row);
  layout->addWidget(current_cities_label);
  layout->addLayout(city_list_layout);
  layout->addWidget(time_format_label);
  layout->addWidget(time_format_check);
  return tab;
}

QWidget* SettingsDialog::_build_dashboard_tab() {
  QFrame* card = nullptr;
  QVBoxLayout* layout = nullptr;
  QVBoxLayout* column = nullptr;
  QScrollArea* tab = make_tab(&card, &layout, &column);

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
    dashboard_checks.insert(key, box);
    layout->addWidget(box);
  }
  return tab;
}

QWidget* SettingsDialog::_build_ai_tab() {
  QFrame* card = nullptr;
  QVBoxLayout* layout = nullptr;
  QVBoxLayout* column = nullptr;
  QScrollArea* tab = make_tab(&card, &layout, &column, true);
  tab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  ai_title = make_label(card, "SettingsSectionTitle");
  ai_hint = make_label(card, "MetaText", true);
  ai_host = new QWidget(card);
  auto* host_layout = new QVBoxLayout(ai_host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ai_title);
  layout->addWidget(ai_hint);
  layout->addWidget(ai_host, 1);
  return tab;
}

// ---------------------------------------------------------------------------------------------
// Pickers

void SettingsDialog::_fill_language_picker(const QString& code) {
  QList<PickerOption> options;
  for (const auto& [lang, native] : LANGUAGES()) options.append({lang, native, std::nullopt});
  const bool blocked = language_picker->blockSignals(true);
  language_picker->set_options(options, code);
  language_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_interval_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  QList<QString> codes;
  for (int minutes : REFRESH_INTERVAL_OPTIONS) {
    codes.append(QString::number(minutes));
    options.append({codes.last(), interval_option_label(minutes, _language_code, _translator), std::nullopt});
  }
  const std::optional<QString> current = interval_picker->currentData();
  const bool blocked = interval_picker->blockSignals(true);
  interval_picker->set_options(options, current && codes.contains(*current) ? current : fallback);
  interval_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_decimals_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  QList<QString> codes;
  for (int places : DECIMAL_PLACES_OPTIONS()) {
    codes.append(QString::number(places));
    options.append({codes.last(), decimal_option_label(places, _language_code), std::nullopt});
  }
  const std::optional<QString> current = decimals_picker->currentData();
  const bool blocked = decimals_picker->blockSignals(true);
  decimals_picker->set_options(options, current && codes.contains(*current) ? current : fallback);
  decimals_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_settlement_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  QList<QString> codes = {QStringLiteral("USD")};
  for (const auto& entry : CURRENCY_NAMES_ML)
    if (entry.first != QLatin1String("USD")) codes.append(entry.first);
  for (const QString& code : codes) {
    const QMap<QString, QString>& names = CURRENCY_NAMES_ML.at(code);
    QString name = names.value(_language_code);
    if (name.isEmpty()) name = names.value(QStringLiteral("en"), code);
    options.append({code, currency_combo_label(code, name), get_currency_flag_pixmap(code, picker_flag_box())});
  }
  const std::optional<QString> current = settlement_picker->currentData();
  QString pick = current && codes.contains(*current) ? *current : fallback.value_or(QStringLiteral("USD"));
  const bool blocked = settlement_picker->blockSignals(true);
  settlement_picker->set_options(options, normalize_settlement_currency(pick));
  settlement_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_rate_source_picker(const QString& source_id) {
  QList<PickerOption> options;
  for (const RateSourceSpec& spec : RATE_SOURCES)
    options.append({spec.id, _translator(QStringLiteral("rate_source_") + spec.id), std::nullopt});
  const bool blocked = rate_source_picker->blockSignals(true);
  rate_source_picker->set_options(options, rate_source_by_id(source_id) ? source_id : DEFAULT_RATE_SOURCE_ID);
  rate_source_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_add_currency_picker() {
  QList<PickerOption> options;
  const QString added = QStringLiteral(" · ") + _translator(QStringLiteral("added"));
  for (auto it = _catalog.constBegin(); it != _catalog.constEnd(); ++it) {
    QString label = currency_combo_label(it.key(), it.value());
    if (_added_codes.contains(it.key())) label += added;
    options.append({it.key(), label, get_currency_flag_pixmap(it.key(), picker_flag_box())});
  }
  const std::optional<QString> current = add_currency_picker->currentData();
  const bool blocked = add_currency_picker->blockSignals(true);
  add_currency_picker->set_options(options, current.value_or(QStringLiteral("USD")));
  add_currency_picker->blockSignals(blocked);
}

void SettingsDialog::_populate_city_combo() {
  QList<PickerOption> options;
  for (const CityPreset& preset : CITY_PRESETS())
    if (!_clock_city_ids.contains(preset.city_id))
      options.append({preset.city_id, _clock_city_name(preset.city_id, _language_code), _clock_city_flag(preset.city_id)});
  for (int hours : UTC_CITY_OFFSETS()) {
    const QString id = _utc_city_id(hours);
    if (!_clock_city_ids.contains(id)) options.append({id, _clock_city_name(id, _language_code), std::nullopt});
  }
  std::stable_sort(options.begin(), options.end(), [](const PickerOption& a, const PickerOption& b) {
    return a.label.toLower() < b.label.toLower();
  });
  const bool none_left = options.isEmpty();
  if (none_left) options.append({QString(), _translator(QStringLiteral("all_cities_added")), std::nullopt});
  const bool blocked = city_picker->blockSignals(true);
  city_picker->set_options(options, std::nullopt);
  city_picker->blockSignals(blocked);
  add_city_button->setEnabled(!none_left);
}

void SettingsDialog::_rebuild_city_list() {
  while (QLayoutItem* item = city_list_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A row's own remove click lands here: delete it once its signal has returned.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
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
      connect(row, &SettingsCityRow::remove_requested, this, &SettingsDialog::_on_remove_city);
      city_list_layout->addWidget(row);
      city_list_widgets.append(row);
    }
  }
  city_list_layout->addStretch(1);
}

QList<SettingsCityRow*> SettingsDialog::city_rows() const {
  QList<SettingsCityRow*> rows;
  for (QWidget* w : city_list_widgets)
    if (auto* row = qobject_cast<SettingsCityRow*>(w)) rows.append(row);
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Operations of the main window

void SettingsDialog::set_settings_values(const SettingsValues& v) {
  _language_code = v.language_code;
  _decimal_places = std::clamp(v.decimal_places, 1, 8);
  _settlement_currency = normalize_settlement_currency(v.settlement_currency);
  _merge_visibility(v.dashboard_visibility);
  wise_panel->refill(v.wise_token_saved, v.wise_token_from_env);

  const QSignalBlocker b1(startup_check), b2(tray_check), b3(hotkey_check), b4(hotkey_edit);
  startup_check->setChecked(v.launch_on_startup);
  tray_check->setChecked(v.minimize_to_tray_on_close);
  _fill_language_picker(v.language_code);
  hotkey_check->setChecked(v.hotkey_enabled);
  _set_hotkey_field(v.hotkey_text);
  _fill_interval_picker(QString::number(v.refresh_interval_minutes));
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(v.rate_source_id);

  _set_dashboard_boxes();
  _sync_dashboard_boxes();
  _update_hotkey_ui();
  _update_wise_panel();
}

void SettingsDialog::set_catalog(const QMap<QString, QString>& catalog, const QSet<QString>& added_codes) {
  _catalog = catalog;
  _added_codes = added_codes;
  _fill_add_currency_picker();
}

void SettingsDialog::set_world_clock_values(const QList<QString>& city_ids, bool use_12h) {
  _clock_city_ids = city_ids;
  {
    const QSignalBlocker blocker(time_format_check);
    time_format_check->setChecked(use_12h);
  }
  _populate_city_combo();
  _rebuild_city_list();
}

void SettingsDialog::set_ai_settings(const std::optional<ordered_json>& settings) {
  _rebuild_ai_settings_panel(settings.value_or(ordered_json::object()));
}

void SettingsDialog::set_wise_token_state(bool token_saved, bool token_from_env) {
  wise_panel->set_wise_token_state(token_saved, token_from_env);
}

void SettingsDialog::set_active_tab(const QVariant& tab) {
  int index = -1;
  if (tab.typeId() == QMetaType::QString) {
    index = static_cast<int>(TAB_NAMES().indexOf(py_strip(tab.toString()).toLower()));
  } else if (tab.typeId() == QMetaType::Int || tab.typeId() == QMetaType::LongLong ||
             tab.typeId() == QMetaType::UInt || tab.typeId() == QMetaType::ULongLong) {
    const qlonglong value = tab.toLongLong();
    index = value >= 0 && value < tabs->count() ? static_cast<int>(value) : -1;
  }
  if (index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
}

void SettingsDialog::set_offline(bool offline) {
  _offline = offline;
  if (offline) {
    offline_label->setText(QStringLiteral("● ") + _translator(QStringLiteral("network_offline")));
    offline_label->show();
  } else {
    offline_label->hide();
  }
}

void SettingsDialog::show_hotkey_conflict(const QString& hotkey) {
  _set_hotkey_hint(hotkey_fill(_hotkey_text_value(QStringLiteral("conflict")), hotkey), true);
  _hotkey_conflict_shown = true;
}

QString SettingsDialog::_wise_text(const QString& key) const { return wise_ui_text(_language_code, key); }

void SettingsDialog::retranslate() {
  if (const auto code = language_picker->currentData()) _language_code = *code;
  const auto t = [this](const char* key) { return _translator(QString::fromLatin1(key)); };
  const bool zh = _language_code == QLatin1String("zh");

  setWindowTitle(t("settings"));
  title_label->setText(t("settings"));
  tabs->setTabText(0, t("general_settings"));
  tabs->setTabText(1, _tr_or(QStringLiteral("rate_tab"), QStringLiteral("货币列表")));
  tabs->setTabText(2, _tr_or(QStringLiteral("world_clock_tab"), QStringLiteral("世界时")));
  tabs->setTabText(3, t("dashboard_tab"));
  tabs->setTabText(4, _tr_or(QStringLiteral("ai_settings_tab"), QStringLiteral("AI设置")));

  general_title->setText(t("general_settings"));
  startup_check->setText(t("startup"));
  tray_check->setText(t("close_to_tray"));
  language_label->setText(t("language"));
  language_picker->set_search_placeholder(t("search_language"));
  hotkey_title->setText(_hotkey_text_value(QStringLiteral("title")));
  hotkey_description->setText(_hotkey_text_value(QStringLiteral("description")));
  hotkey_check->setText(_hotkey_text_value(QStringLiteral("enable")));
  hotkey_label->setText(_hotkey_text_value(QStringLiteral("label")));

  rate_title->setText(t("rate_settings"));
  add_currency_label->setText(t("add_currency"));
  add_currency_picker->set_search_placeholder(t("search_currency"));
  add_currency_button->setText(t("add_button"));
  decimals_label->setText(t("decimal_places"));
  decimals_picker->set_search_placeholder(t("search_decimal_places"));
  interval_label->setText(t("rate_refresh_interval"));
  interval_picker->set_search_placeholder(t("search_interval"));
  rate_source_label->setText(t("rate_source"));
  rate_source_picker->set_search_placeholder(t("search_rate_source"));
  if (_offline) set_offline(true);

  clock_title->setText(t("world_clock_settings"));
  clock_cities_label->setText(t("clock_cities"));
  city_picker->set_search_placeholder(t("search_city"));
  add_city_button->setText(t("add_city"));
  current_cities_label->setText(t("current_cities"));
  time_format_label->setText(t("time_format"));
  time_format_check->setText(t("time_format_12h"));

  dashboard_title->setText(_tr_or(QStringLiteral("dashboard_settings"), QStringLiteral("仪表盘设置")));
  dashboard_hint->setText(zh ? QStringLiteral("控制仪表盘页面各个模块是否显示。")
                             : QStringLiteral("Choose which dashboard modules are visible."));
  settlement_label->setText(zh ? QStringLiteral("结算默认货币") : QStringLiteral("Default settlement currency"));
  settlement_picker->set_search_placeholder(zh ? QStringLiteral("搜索结算货币…")
                                               : QStringLiteral("Search settlement currency…"));
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    const BoxLabel label = visibility_labels().value(key);
    dashboard_checks.value(key)->setText(QString::fromUtf8(zh ? label.zh : label.en));
  }

  ai_title->setText(_tr_or(QStringLiteral("ai_settings_tab"), QStringLiteral("AI设置")));
  ai_hint->setText(zh ? QStringLiteral("管理 AI 提供商、模型和 API Key。")
                      : QStringLiteral("Manage AI providers, models, and API keys."));

  // The link keeps the label's colour; the default link blue is unreadable on the dark card.
  about_link->setText(QStringLiteral("<a href=\"%1\" style=\"color: #a8a8a8;\">%2</a>")
                          .arg(py_html_escape(OFFICIAL_WEBSITE_URL), py_html_escape(t("about_us"))));
  about_meta->setText(APP_NAME + QLatin1Char(' ') + APP_VERSION);
  close_button->setText(t("close_button"));
  save_button->setText(t("save_button"));

  _populate_city_combo();
  _fill_interval_picker(QString::number(REFRESH_INTERVAL_MINUTES_DEFAULT));
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(rate_source_picker->currentData().value_or(DEFAULT_RATE_SOURCE_ID));
  _fill_add_currency_picker();
  _rebuild_city_list();
  _sync_dashboard_boxes();
  _update_hotkey_ui();
  wise_panel->set_language(_translator, _language_code);
  _update_wise_panel();
  _fit_tab_widths();
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Show) _fit_tab_widths();
  return QDialog::eventFilter(watched, event);
}

void SettingsDialog::_fit_tab_widths() {
  // A tab scrolls only up and down: it is at least as wide as its content's narrowest form plus
  // the vertical scroll bar, which a long tab shows. The dialog grows to the widest tab.
  for (int i = 0; i < tabs->count(); ++i) {
    auto* area = qobject_cast<QScrollArea*>(tabs->widget(i));
    if (!area || !area->widget()) continue;
    area->widget()->ensurePolished();  // the style sheet's fonts decide the widths
    area->setMinimumWidth(area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                          2 * area->frameWidth());
  }
}

// ---------------------------------------------------------------------------------------------
// The user's picks

void SettingsDialog::_on_language_picked() {
  const std::optional<QString> code = language_picker->currentData();
  if (!code) return;
  _language_code = *code;
  emit language_changed(*code);
  retranslate();
  _rebuild_ai_settings_panel();
}

void SettingsDialog::_on_rate_source_picked() {
  wise_panel->clear_error_text();
  _update_wise_panel();
}

void SettingsDialog::_on_settlement_picked() {
  if (const auto code = settlement_picker->currentData()) emit settlement_currency_changed(*code);
}

void SettingsDialog::_on_add_currency() {
  if (const auto code = add_currency_picker->currentData()) emit add_currency_requested(*code);
}

void SettingsDialog::_on_add_city() {
  const std::optional<QString> id = city_picker->currentData();
  if (!id || id->isEmpty() || !_is_valid_clock_city_id(*id) || _clock_city_ids.contains(*id)) return;
  _clock_city_ids.append(*id);
  _populate_city_combo();
  _rebuild_city_list();
  emit add_city_requested(*id);
}

void SettingsDialog::_on_remove_city(const QString& city_id) {
  if (!_clock_city_ids.contains(city_id)) return;
  _clock_city_ids.removeAll(city_id);
  _populate_city_combo();
  _rebuild_city_list();
  emit remove_city_requested(city_id);
}

// ---------------------------------------------------------------------------------------------
// Dashboard boxes, hotkey, token panel, assistant panel

void SettingsDialog::_merge_visibility(const std::optional<QMap<QString, bool>>& visibility) {
  if (!visibility) return;
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS())
    if (visibility->contains(key)) _dashboard_visibility[key] = visibility->value(key);
}

void SettingsDialog::_set_dashboard_boxes() {
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    QCheckBox* box = dashboard_checks.value(key);
    const QSignalBlocker blocker(box);
    box->setChecked(_dashboard_visibility.value(key, true));
  }
}

void SettingsDialog::_sync_dashboard_boxes() {
  const bool group = dashboard_checks.value(QStringLiteral("finance_group"))->isChecked();
  for (const char* key : {"cost", "income", "debt"}) dashboard_checks.value(QString::fromLatin1(key))->setEnabled(group);
  emit dashboard_visibility_changed(_dashboard_visibility_payload());
}

QMap<QString, bool> SettingsDialog::_dashboard_visibility_payload() const {
  QMap<QString, bool> payload;
  const bool group = dashboard_checks.value(QStringLiteral("finance_group"))->isChecked();
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    const bool member = key == QLatin1String("cost") || key == QLatin1String("income") || key == QLatin1String("debt");
    payload.insert(key, dashboard_checks.value(key)->isChecked() && (group || !member));
  }
  return payload;
}

void SettingsDialog::_set_hotkey_field(const QString& hotkey_text) {
  const QKeySequence sequence = QKeySequence::fromString(_hotkey_parser_to_field(py_strip(hotkey_text)),
                                                         QKeySequence::PortableText);
  hotkey_edit->setKeySequence(sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]));
}

QString SettingsDialog::_hotkey_field_text() const {
  return _hotkey_field_to_parser(py_strip(hotkey_edit->keySequence().toString(QKeySequence::PortableText)));
}

void SettingsDialog::_set_hotkey_hint(const QString& text, bool error) {
  hotkey_hint->setText(text);
  hotkey_hint->setStyleSheet(error ? QStringLiteral("color: #ff8d8d;") : QString());
}

void SettingsDialog::_update_hotkey_ui() {
  const bool enabled = hotkey_check->isChecked();
  hotkey_edit->setEnabled(enabled);
  const QString text = _hotkey_field_text();
  if (!enabled) {
    _set_hotkey_hint(_hotkey_text_value(QStringLiteral("disabled")), false);
  } else if (text.isEmpty()) {
    _set_hotkey_hint(_hotkey_text_value(QStringLiteral("hint")), false);
  } else {
    try {
      const ParsedHotkey parsed = parse_hotkey(text);
      _set_hotkey_hint(hotkey_fill(_hotkey_text_value(QStringLiteral("saved")), parsed.normalized), false);
    } catch (const HotkeyParseError&) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
    }
  }
}

void SettingsDialog::_update_wise_panel() {
  wise_panel->set_wise_selected(rate_source_picker->currentData() == QStringLiteral("wise"));
}

void SettingsDialog::_rebuild_ai_settings_panel(const std::optional<ordered_json>& settings) {
  if (settings) _ai_settings = *settings;
  else if (ai_settings_panel) _ai_settings = ai_settings_panel->selected_settings();
  if (ai_settings_panel) {
    ai_host->layout()->removeWidget(ai_settings_panel);
    ai_settings_panel->hide();
    ai_settings_panel->setParent(nullptr);
    ai_settings_panel->deleteLater();
  }
  ai_settings_panel = new AISettingsPanel(_ai_settings, _language_code, this);
  ai_host->layout()->addWidget(ai_settings_panel);
  _fit_tab_widths();
}

// ---------------------------------------------------------------------------------------------
// Save

int SettingsDialog::_refresh_minutes_value() const {
  bool ok = false;
  const int minutes = interval_picker->currentData().value_or(QString()).toInt(&ok);
  return ok ? minutes : REFRESH_INTERVAL_MINUTES_DEFAULT;
}

int SettingsDialog::_decimal_places_value() const {
  bool ok = false;
  const int places = decimals_picker->currentData().value_or(QString()).toInt(&ok);
  return std::clamp(ok ? places : _decimal_places, 1, 8);
}

QString SettingsDialog::_settlement_value() const {
  return normalize_settlement_currency(settlement_picker->currentData().value_or(_settlement_currency));
}

QString SettingsDialog::_rate_source_value() const {
  return rate_source_picker->currentData().value_or(DEFAULT_RATE_SOURCE_ID);
}

void SettingsDialog::_emit_save_and_accept() {
  if (ai_settings_panel) {
    if (!ai_settings_panel->apply_changes()) {
      tabs->setCurrentIndex(4);
      return;
    }
    const ordered_json edited = ai_settings_panel->selected_settings();
    // The chat sessions are the assistant's: keep those stored now, not those the page was built with.
    _ai_settings = _ai_settings_reader ? merge_settings_for_save(edited, _ai_settings_reader()) : edited;
    // A key that could not be protected was not written: the page says so instead of losing it quietly.
    if (_ai_settings_saver && !_ai_settings_saver(_ai_settings)) {
      tabs->setCurrentIndex(4);
      show_message(this, windowTitle(), api_key_not_stored_text(_language_code), true);
    }
  }

  const int refresh = _refresh_minutes_value();
  const int decimals = _decimal_places_value();
  const QString settlement = _settlement_value();

  const bool hotkey_enabled = hotkey_check->isChecked();
  QString hotkey = _hotkey_field_text();
  if (hotkey_enabled) {
    if (hotkey.isEmpty()) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("empty")), true);
      return;
    }
    try {
      hotkey = parse_hotkey(hotkey).normalized;
    } catch (const HotkeyParseError&) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
      return;
    }
  }

  const QString source = _rate_source_value();
  if (source == QLatin1String("wise") && !wise_panel->token_available()) {
    wise_panel->set_error_text(_translator(QStringLiteral("wise_token_required_hint")));
    wise_panel->focus_field();
    return;
  }

  wise_panel->clear_error_text();
  _hotkey_conflict_shown = false;
  emit save_requested(SavedSettings{
      .launch_on_startup = startup_check->isChecked(),
      .minimize_to_tray_on_close = tray_check->isChecked(),
      .language_code = language_picker->currentData().value_or(_language_code),
      .refresh_interval_minutes = refresh,
      .rate_source_id = source,
      .decimal_places = decimals,
      .settlement_currency = settlement,
      .use_12h = time_format_check->isChecked(),
      .hotkey_enabled = hotkey_enabled,
      .hotkey_text = hotkey,
      .dashboard_visibility = _dashboard_visibility_payload(),
  });
  if (_hotkey_conflict_shown) {
    // Everything else is applied; the dialog stays so the conflict can be read and mended.
    tabs->setCurrentIndex(0);
    return;
  }
  accept();
}

}  // namespace varnok
