/*
 * Checks the small currency converter: which rows it shows, what it writes into the other rows
 * while one is being edited, and which codes its dialog hands back. A conversion returns one entry
 * per row, and an empty entry means that the row's text is left alone.
 */
#include <QTest>

#include "dashboard/mini_rate_rules.h"

using namespace varnok;

namespace {

RateMap rates(std::initializer_list<std::pair<const char*, double>> entries) {
  RateMap map;
  for (const auto& [code, rate] : entries) map.set(QString::fromLatin1(code), rate);
  return map;
}

using Texts = QList<std::optional<QString>>;

}  // namespace

class TestMiniRateRules : public QObject {
  Q_OBJECT

 private slots:
  // The list is cut to four first and the empty codes are dropped after that. The empty entry
  // therefore uses up a place, and GBP, the fifth, is lost although three rows remain. Repeated
  // codes stay, and case is not changed.
  void row_codes_keep_four_and_drop_empty() {
    QCOMPARE(mini_rate_row_codes({"USD", "", "EUR", "JPY", "GBP"}), (QStringList{"USD", "EUR", "JPY"}));
    QCOMPARE(mini_rate_row_codes({"usd", "USD", "USD"}), (QStringList{"usd", "USD", "USD"}));
    QCOMPARE(mini_rate_row_codes({}), QStringList());
  }

  void conversions() {
    const RateMap r = rates({{"EUR", 1.0}, {"CNY", 7.8}, {"USD", 1.08}, {"ZZZ", 0.0}});
    // Row 0 is the one being typed in, so it gets no text, and JPY gets none because it has no
    // rate. The others give 100 / 1.08 * 7.8 = 722.22 and 100 / 1.08 = 92.59.
    const QStringList codes{"USD", "CNY", "EUR", "JPY"};
    QCOMPARE(mini_rate_conversions(codes, 0, "100", r, 2),
             (Texts{std::nullopt, QStringLiteral("722.22"), QStringLiteral("92.59"), std::nullopt}));
    QCOMPARE(mini_rate_conversions(codes, 0, " 1,000 ", r, 2).at(1), std::optional<QString>("7,222.22"));
    // Fewer than one decimal is not offered.
    QCOMPARE(mini_rate_conversions(codes, 0, "100", r, 0).at(2), std::optional<QString>("92.6"));
    // Trailing zeros are kept, so the asked number of decimals is always shown.
    QCOMPARE(mini_rate_conversions(codes, 2, "1", r, 8).at(0), std::optional<QString>("1.08000000"));
  }

  void nothing_is_written_without_a_base_data() {
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("active");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty text") << QStringList{"USD", "CNY"} << 0 << "";
    QTest::newRow("not a number") << QStringList{"USD", "CNY"} << 0 << "12abc";
    QTest::newRow("base without rate") << QStringList{"JPY", "CNY"} << 0 << "5";
    QTest::newRow("base with zero rate") << QStringList{"ZZZ", "CNY"} << 0 << "5";
    QTest::newRow("no active row") << QStringList{"USD", "CNY"} << -1 << "5";
    QTest::newRow("active beyond rows") << QStringList{"USD", "CNY"} << 2 << "5";
  }
  void nothing_is_written_without_a_base() {
    QFETCH(QStringList, codes);
    QFETCH(int, active);
    QFETCH(QString, text);
    const RateMap r = rates({{"EUR", 1.0}, {"CNY", 7.8}, {"USD", 1.08}, {"ZZZ", 0.0}});
    // The size constructor makes one empty entry per code: even without a usable base the result
    // has as many entries as there are rows.
    QCOMPARE(mini_rate_conversions(codes, active, text, r, 2), Texts(codes.size()));
  }

  void zero_rated_row_keeps_its_text() {
    const RateMap r = rates({{"EUR", 1.0}, {"ZZZ", 0.0}});
    // Multiplying by a rate of zero would give 0.00, which looks like a result, so the row is
    // skipped.
    QCOMPARE(mini_rate_conversions({"EUR", "ZZZ"}, 0, "3", r, 2), (Texts{std::nullopt, std::nullopt}));
  }

  void dialog_result() {
    // Duplicates and empty codes go and the order of first appearance stays. If nothing is left,
    // the result is an empty optional, not an empty list.
    QCOMPARE(mini_rate_dialog_result({"USD", "CNY", "USD", ""}), std::optional<QStringList>({"USD", "CNY"}));
    QCOMPARE(mini_rate_dialog_result({"", ""}), std::nullopt);
    QCOMPARE(mini_rate_dialog_result({}), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(TestMiniRateRules)
#include "tst_mini_rate_rules.moc"
