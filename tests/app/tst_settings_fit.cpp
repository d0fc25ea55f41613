// Every tab of the settings dialog measured against its widgets at the dialog's default size, in
// every interface language: every text shows whole (wrapped where it may wrap), the general tab's
// columns are equal, every tab title and button is in view, and nothing scrolls sideways.
#include <QtTest>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "app/wise_token_panel.h"
#include "app/wise_token_store.h"
#include "support/ui_state_file.h"
#include "ui/wrapping_check_box.h"

using namespace varnok;

namespace {

QRect rect_in(const QWidget* w, const QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

// The closest scroll area's viewport above `w`, or null.
QWidget* viewport_of(const QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (area && area->viewport()->isAncestorOf(w)) return area->viewport();
  }
  return nullptr;
}

// What a shown widget of the current tab must satisfy.
void check_widget(const QWidget* w, const SettingsDialog* dialog, const QByteArray& where) {
  const QByteArray what = where + " " + w->metaObject()->className() + " '" + w->objectName().toUtf8() + "'";
  const QRect in_dialog = rect_in(w, dialog);
  QVERIFY2(in_dialog.left() >= 0 && in_dialog.right() < dialog->width(), what);
  if (const QWidget* view = viewport_of(w)) {
    const QRect in_view = rect_in(w, view);
    QVERIFY2(in_view.left() >= 0 && in_view.right() < view->width(),
             what + " " + QByteArray::number(in_view.right()) + " >= " + QByteArray::number(view->width()));
  }
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->textFormat() == Qt::PlainText && !label->wordWrap() && !label->text().isEmpty()) {
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
               what + " " + label->text().toUtf8());
    }
    if (label->wordWrap() && !label->text().isEmpty()) {
      QVERIFY2(label->height() >= label->heightForWidth(label->width()), what + " " + label->text().toUtf8());
    }
  }
  if (const auto* box = qobject_cast<const WrappingCheckBox*>(w)) {
    QVERIFY2(box->height() >= box->heightForWidth(box->width()), what + " " + box->text().toUtf8());
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    if (!button->text().isEmpty() && qobject_cast<const QCheckBox*>(button) == nullptr) {
      QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width(),
               what + " " + button->text().toUtf8());
    }
  }
}

}  // namespace

class TestSettingsFit : public QObject {
  Q_OBJECT

 private slots:
  void init() { QFile::remove(test::state_file()); }

  void every_tab_fits_data() {
    QTest::addColumn<QString>("lang");
    for (const char* lang : {"en", "zh", "es", "de", "fr", "ja", "ko"}) QTest::newRow(lang) << QString::fromLatin1(lang);
  }
  void every_tab_fits() {
    QFETCH(QString, lang);
    // The rate tab at its widest: Wise chosen with a token saved, so all four token buttons show.
    test::write_state("{\"settings\": {\"language\": \"" + lang.toStdString() + "\", \"rate_source\": \"wise\"}}");
    QVERIFY(save_wise_bearer_token(QStringLiteral("tok-123")));
    MainWindow w(std::nullopt, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(!d->wise_panel->clear_button->isHidden());

    // Every tab title shows whole.
    QTabBar* bar = d->tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
      QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
      QVERIFY(rect_in(bar, d).right() < d->width());
    }
    for (int tab = 0; tab < d->tabs->count(); ++tab) {
      d->tabs->setCurrentIndex(tab);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      const QByteArray where = lang.toUtf8() + " tab " + QByteArray::number(tab);
      for (const QWidget* child : d->tabs->currentWidget()->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow()) continue;
        check_widget(child, d, where);
      }
      // Nothing in the dialog scrolls sideways.
      for (const QScrollBar* bar_ : d->findChildren<QScrollBar*>()) {
        if (bar_->orientation() == Qt::Horizontal) QVERIFY2(!bar_->isVisible(), where);
      }
    }

    // The general tab's two columns are of equal width.
    d->tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const QWidget* left = d->startup_check->parentWidget();
    const QWidget* right = d->hotkey_check->parentWidget();
    QVERIFY(left != right);
    QVERIFY2(std::abs(left->width() - right->width()) <= 1,
             qPrintable(QString("%1 vs %2").arg(QString::number(left->width()), QString::number(right->width()))));
    clear_saved_wise_token();
  }
};

QTEST_MAIN(TestSettingsFit)
#include "tst_settings_fit.moc"
