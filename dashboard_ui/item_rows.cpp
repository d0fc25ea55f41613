#include "dashboard_ui/item_rows.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMargins>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

#include "common/bilingual.h"
#include "common/constants.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/item_row_text.h"
#include "dashboard/server_targets.h"
#include "ui/flags.h"
#include "ui/hover_popups.h"

namespace varnok {

namespace {

const QString kAliveColor = QStringLiteral("#22c55e");
const QString kDownColor = QStringLiteral("#ef4444");

// Every change rebuilds all rows, and a text label's size hints (a text layout each, six for
// rich text) are the largest part of a new row. Hints depend only on what the key holds, so
// equal labels share them across rows and rebuilds.
class HintCachedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return hints().size; }
  QSize minimumSizeHint() const override { return hints().minimum; }

 private:
  struct Hints {
    QSize size;
    QSize minimum;
  };
  // Everything the hints depend on. Layouts ask for hints often, so the key is built from
  // implicitly shared values, without formatting any text.
  struct Key {
    int format, alignment, margin, indent, frame, direction, max_width;
    bool wrap;
    QMargins contents;
    QFont font;
    QString text;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.format, k.alignment, k.margin, k.indent, k.frame, k.direction, k.max_width, k.wrap,
                      k.contents.left(), k.contents.top(), k.contents.right(), k.contents.bottom(), k.font, k.text);
  }
  static constexpr qsizetype kMaxEntries = 4096;

  Hints hints() const {
    ensurePolished();  // the style sheet's font and margins are part of the key
    const Key key{.format = int(textFormat()),
                  .alignment = int(alignment()),
                  .margin = margin(),
                  .indent = indent(),
                  .frame = frameWidth(),
                  .direction = int(layoutDirection()),
                  .max_width = maximumWidth(),
                  .wrap = wordWrap(),
                  .contents = contentsMargins(),
                  .font = font(),
                  .text = text()};
    static QHash<Key, Hints> cache;
    if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    const Hints h{.size = QLabel::sizeHint(), .minimum = QLabel::minimumSizeHint()};
    if (cache.size() >= kMaxEntries) cache.clear();
    cache.insert(key, h);
    return h;
  }
};

// The look of a row's text label, as its own style sheet would give it ("font-size: 14px;
// font-weight: 500; color: ..."), without one: a label with a sheet of its own holds a style
// object, parsed rules and caches of its own, several kilobytes in each of hundreds of rows.
void set_label_look(QLabel* label, int pixel_size, const QString& color, int weight = 0) {
  QFont font;
  font.setPixelSize(pixel_size);
  if (weight > 0) font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  QPalette palette = label->palette();
  const QColor c(color);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, c);
  label->setPalette(palette);
}

// Text labels only (the hints of a pixmap are not cached).
QLabel* passive_label(QWidget* parent, Qt::TextFormat format = Qt::PlainText) {
  auto* label = new HintCachedLabel(parent);
  label->setTextFormat(format);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QLabel* pixmap_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// Left press: remember where. Right press: ask for the menu, at once. Shared by both rows, after
// the frame's own handling: the emission comes last, so nothing of the row is touched after it.
template <typename Row>
void press(Row* row, QMouseEvent* event, QPoint& press_pos, const QString& id) {
  if (event->button() == Qt::LeftButton) press_pos = event->position().toPoint();
  else if (event->button() == Qt::RightButton) emit row->menu_requested(id, event->globalPosition().toPoint());
}

// True when the move starts a drag (the caller then emits and consumes it).
bool drag_starts(const QMouseEvent* event, const QPoint& press_pos) {
  return (event->buttons() & Qt::LeftButton) &&
         (event->position().toPoint() - press_pos).manhattanLength() >= QApplication::startDragDistance();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SubRow

SubRow::SubRow(const SubscriptionItem& item, const QString& lang, const QString& country_code, bool pending,
               QWidget* parent)
    : QFrame(parent),
      item_(item),
      lang_(lang),
      pending_(pending),
      server_row_(_is_server_subscription(item)),
      country_code_(_normalize_country_code(country_code)),
      tag_color_(_color_for_tag(_normalize_subscription_tag(item))) {
  indicator_color_ = server_row_ ? kAliveColor : tag_color_;
  setObjectName(QStringLiteral("SubRow"));
  setStyleSheet(pending ? QStringLiteral("QFrame#SubRow { background: #231f12; border: 1px solid #5b4b1b; "
                                         "border-radius: 6px; }")
                        : QStringLiteral("QFrame#SubRow { background: #1a1a1a; border: none; border-radius: 6px; }"));
  setMouseTracking(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 5, 8, 5);
  layout->setSpacing(6);

  if (server_row_) {
    flag_label_ = pixmap_label(this);
    flag_label_->setFixedSize(20, 14);
    flag_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(flag_label_);
  }
  name_label_ = passive_label(this, Qt::RichText);
  set_label_look(name_label_, 14, QString::fromLatin1(UI_SUBSCRIPTION_ITEM_NAME), 500);
  // A long name gives way with "…" (the whole name in the hover popup); it never widens the card.
  name_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_label_->setMinimumWidth(40);
  layout->addWidget(name_label_, 1);
  if (server_row_) {
    status_label_ = passive_label(this);
    status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_label_look(status_label_, 11, QStringLiteral("#94a3b8"));
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(status_label_, 1);
  }
  amount_label_ = passive_label(this);
  amount_label_->setText(sub_row_amount_text(item_));
  set_label_look(amount_label_, 13, QString::fromLatin1(UI_SUBSCRIPTION_ITEM_AMOUNT));
  amount_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(amount_label_);
  cycle_label_ = passive_label(this);
  cycle_label_->setText(u'/' + sub_row_cycle_text(item_, lang_));
  set_label_look(cycle_label_, 11, QStringLiteral("#8a8a8a"));
  layout->addWidget(cycle_label_);

  refresh_name();
  if (server_row_) {
    _apply_flag_pixmap_to_label(flag_label_, country_code_);
    refresh_server_texts();
  } else {
    set_tooltip(sub_row_notes_tooltip(item_));
  }
}

void SubRow::set_server_country(const QString& code) {
  if (!server_row_) return;
  country_code_ = _normalize_country_code(code);
  _apply_flag_pixmap_to_label(flag_label_, country_code_);
  refresh_server_texts();
}

void SubRow::set_server_status(bool is_alive, int latency_ms, const QString& detail_text) {
  if (!server_row_) return;
  indicator_color_ = is_alive ? kAliveColor : kDownColor;
  status_text_ = _server_item_status_text(lang_, is_alive, latency_ms, detail_text);
  refresh_name();
  refresh_server_texts();
}

void SubRow::refresh_name() {
  const QString dot = server_row_ ? indicator_color_ : tag_color_;
  // What the shown name depends on besides the name: unchanged, the text is what it was, and a
  // rich text is costly to measure and lay out again (every resize of every row asks).
  // A row laid out for its first show (a page prepared behind another one: the row counts as
  // visible while it takes its size) is fitted then, so that the show finds the name done.
  const int width = isVisible() && !name_label_->isHidden() ? name_label_->contentsRect().width() : -1;
  const QFont font = name_label_->font();
  if (name_fit_.width == width && name_fit_.dot == dot && name_fit_.font == font) return;
  name_fit_ = {.width = width, .dot = dot, .font = font};
  QString name = item_.name;
  name_elided_ = false;
  if (width >= 0) {
    const QFontMetrics fm = name_label_->fontMetrics();
    const int room = width - fm.horizontalAdvance(QStringLiteral("● ")) - 2;
    if (fm.horizontalAdvance(name) > room) {
      name = fm.elidedText(name, Qt::ElideRight, std::max(room, 0));
      name_elided_ = true;
    }
  }
  const QString text = QStringLiteral("<span style=\"color:%1;\">●</span> ").arg(dot) + py_html_escape(name);
  if (name_label_->text() != text) name_label_->setText(text);
}

void SubRow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  refresh_name();
}

void SubRow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  refresh_name();
}

void SubRow::refresh_server_texts() {
  status_label_->setText(_server_item_meta_text(item_, country_code_, lang_, status_text_));
  set_tooltip(_server_item_tooltip(item_, country_code_, lang_, status_text_, clock_today()));
}

void SubRow::set_tooltip(const QString& text) {
  tooltip_ = text;
  // Only the shared hover popup shows; the toolkit's own tooltips stay empty.
  setToolTip(QString());
  for (QLabel* label : findChildren<QLabel*>()) label->setToolTip(QString());
}

void SubRow::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  press(this, event, press_pos_, item_.id);
}

void SubRow::mouseMoveEvent(QMouseEvent* event) {
  if (drag_starts(event, press_pos_)) {
    event->accept();
    emit drag_requested();  // the drag loop may delete this row
    return;
  }
  QFrame::mouseMoveEvent(event);
}

void SubRow::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  // A cut name shows whole in the popup, above whatever the row shows there otherwise.
  QString html = tooltip_;
  if (name_elided_ && !server_row_) {
    const QString name =
        QStringLiteral("<div style=\"color:#f5f5f4; font-weight:600;\">%1</div>").arg(py_html_escape(item_.name));
    html = tooltip_.isEmpty()
               ? name
               : name + QStringLiteral("<div style=\"margin-top:4px;\">") + tooltip_ + QStringLiteral("</div>");
  }
  if (!html.isEmpty()) _subrow_info_popup()->show_html(this, name_label_, html);
}

void SubRow::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  _subrow_info_popup()->hide_animated();
}

// ---------------------------------------------------------------------------------------------
// CancelledSubRow

CancelledSubRow::CancelledSubRow(const SubscriptionItem& item, const QString& lang, QWidget* parent)
    : QFrame(parent), id_(item.id), name_(item.name), end_(item.end_date), lang_(lang) {
  const bool zh = is_chinese(lang);
  setObjectName(QStringLiteral("CancelledSubRow"));
  setStyleSheet(QStringLiteral("QFrame#CancelledSubRow { background: #161616; border-radius: 6px; }"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);

  name_label_ = passive_label(this, Qt::RichText);
  name_label_->setText(QStringLiteral("<s>") + py_html_escape(item.name) + QStringLiteral("</s>"));
  set_label_look(name_label_, 13, QStringLiteral("#8a8a8a"));
  name_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(name_label_, 1);
  end_label_ = passive_label(this);
  end_label_->setText(item.end_date);
  set_label_look(end_label_, 11, QStringLiteral("#8a8a8a"));
  layout->addWidget(end_label_);

  resume_button_ = new QPushButton(QStringLiteral("↺"), this);
  resume_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
  resume_button_->setFixedSize(20, 20);
  resume_button_->setToolTip(zh ? QStringLiteral("重新订阅") : QStringLiteral("Re-subscribe"));
  connect(resume_button_, &QPushButton::clicked, this, [this] { emit resubscribe_requested(id_); });
  layout->addWidget(resume_button_);
  delete_button_ = new QPushButton(QStringLiteral("×"), this);
  delete_button_->setObjectName(QStringLiteral("RemoveButton"));
  delete_button_->setFixedSize(18, 18);
  delete_button_->setToolTip(zh ? QStringLiteral("删除记录") : QStringLiteral("Delete record"));
  connect(delete_button_, &QPushButton::clicked, this, [this] { emit delete_requested(id_); });
  layout->addWidget(delete_button_);
}

void CancelledSubRow::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  press(this, event, press_pos_, id_);
}

void CancelledSubRow::mouseMoveEvent(QMouseEvent* event) {
  if (drag_starts(event, press_pos_)) {
    event->accept();
    emit drag_requested();  // the drag loop may delete this row
    return;
  }
  QFrame::mouseMoveEvent(event);
}

}  // namespace varnok
