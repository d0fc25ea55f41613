/*
 * Checks how bank and payment statements become ImportRow lists for WeChat Pay, Alipay, Stripe and
 * Wise. Fixture files go through parse_csv_file as a whole, from bytes to detected source and
 * rows, while decoding, source detection and the four parsers are also tested alone with inline
 * text. Most expectations are rows flattened by summary(). Later tests cover the limits: the
 * amounts that can be read, columns, line length, cells, row text and id length.
 */
#include "core/paths.h"
#include "finance_core/importers/alipay.h"
#include "finance_core/importers/base.h"
#include "finance_core/importers/stripe.h"
#include "finance_core/importers/wechat.h"
#include "finance_core/importers/wise.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace varnok;

namespace {

// The directory macro must expand to a string literal, because it is joined to the next literal at
// compile time.
QString fixture(const char* name) {
  return QStringLiteral(VARNOK_TEST_DATA_DIR "/importers/") + QLatin1String(name);
}

// The fields an importer decides, in one comparable line.
QString summary(const ImportRow& r) {
  // The separator is not escaped, and descriptions contain " | " themselves, so the line is good
  // for comparing but cannot be split back into fields.
  return QStringList{QString::number(r.row_index),
                     r.external_source,
                     r.external_id,
                     r.date,
                     r.direction,
                     r.amount,
                     r.currency,
                     r.counterparty,
                     r.description}
      .join(QLatin1Char('|'));
}

QStringList summaries(const QList<ImportRow>& rows) {
  QStringList out;
  for (const ImportRow& r : rows) out.append(summary(r));
  return out;
}

}  // namespace

class TestStatementImporters : public QObject {
  Q_OBJECT

 private slots:
  void fixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("rows");
    // Index 3 is missing because a record that yields no row still uses up its number. The third
    // row has no id of its own and gets one made from source, date, index and amount.
    const QStringList wechat = {
        "0|wechat_csv|4200000001|2024-03-02|expense|12.50|CNY|早餐店|豆浆油条 | 零钱 | /",
        "1|wechat_csv|1000050001|2024-03-05|income|1200.00|CNY|张三|转账 | / | 生日快乐",
        "2|wechat_csv|wechat:2024-03-06:2:300.00|2024-03-06|expense|300.00|CNY|招商银行|/ | 零钱",
        "4|wechat_csv|1000050002|2024-03-07|expense|8.88|CNY|李四|/ | 零钱",
    };
    QTest::newRow("wechat tab utf-8 bom") << fixture("wechat_tab_utf8bom.csv") << "wechat_csv" << wechat;
    QTest::newRow("wechat tab gbk") << fixture("wechat_tab_gbk.csv") << "wechat_csv" << wechat;
    // The quoted shop name contains the delimiter, and 𠮷 lies outside the range of two-byte GBK,
    // so it needs a four-byte GB18030 sequence.
    QTest::newRow("wechat comma gb18030")
        << fixture("wechat_comma_gb18030.csv") << "wechat_csv"
        << QStringList{
               "0|wechat_csv|4200000009|2024-04-01|expense|1008.00|CNY|书店, 二楼|𠮷野家优惠券 | 零钱"};
    // Covers all three directions, a record left out at index 3, a made-up id with amount 0, and a
    // line break inside a quoted field.
    const QStringList alipay = {
        "0|alipay_csv|2024050122001|2024-05-01|expense|1234.50|CNY|面馆|餐饮美食 | 牛肉面",
        "1|alipay_csv|2024050222002|2024-05-02|income|88.00|CNY|王五|转账红包 | 还款",
        "2|alipay_csv|2024050322003|2024-05-03|transfer|0.35|CNY|余额宝|投资理财 | 收益发放",
        "4|alipay_csv|alipay:2024-05-04:4:0|2024-05-04|expense|0|CNY|超市|日用百货 | 购物袋\n两只",
    };
    QTest::newRow("alipay gbk") << fixture("alipay_gbk.csv") << "alipay_csv" << alipay;
    QTest::newRow("alipay utf-8 bom") << fixture("alipay_utf8bom.csv") << "alipay_csv" << alipay;
    // A record without a usable time is dated 1970-01-01 rather than dropped, as txn_004 shows.
    QTest::newRow("stripe balance")
        << fixture("stripe_balance.csv") << "stripe_csv"
        << QStringList{
               "0|stripe_csv|txn_001|2024-06-01|income|15000000|USD|Stripe|Order #1, large",
               "1|stripe_csv|txn_002|2024-06-02|expense|250|EUR|Stripe|Refund\nsecond line",
               "2|stripe_csv|txn_003|2024-06-03|income|1000000000|USD|Stripe|",
               "3|stripe_csv|txn_004|1970-01-01|income|1234.56|USD|Stripe|No time",
           };
    QTest::newRow("stripe by name") << fixture("stripe_payouts.csv") << "stripe_csv"
                                    << QStringList{
                                           "0|stripe_csv|po_1|1970-01-01|expense|42.00|GBP|Stripe|Payout"};
    // The record at index 2 yields no row. The last one has no date, which leaves an empty part in
    // its made-up id; Wise ids also end with the currency.
    QTest::newRow("wise by name")
        << fixture("wise_export.csv") << "wise_csv"
        << QStringList{
               "0|wise_csv|REF-1|2024-07-01|expense|19.99|EUR|Coffee Shop|Card payment",
               "1|wise_csv|REF-2|2024-07-02|income|2500.00|USD||Salary",
               "3|wise_csv|wise::3:5.00:GBP||income|5.00|GBP|Someone|No date",
           };
    // Two identical records: only the index keeps their made-up ids apart.
    QTest::newRow("wise by marker")
        << fixture("account_statement.csv") << "wise_csv"
        << QStringList{
               "0|wise_csv|wise:2024-08-01:0:100.00:USD|2024-08-01|income|100.00|USD|Friend|From a friend",
               "1|wise_csv|wise:2024-08-01:1:100.00:USD|2024-08-01|income|100.00|USD|Friend|From a friend",
           };
  }
  void fixtures() {
    QFETCH(QString, file);
    QFETCH(QString, source);
    QFETCH(QStringList, rows);
    const ParsedStatement parsed = parse_csv_file(file);
    QCOMPARE(parsed.source, source);
    QCOMPARE(summaries(parsed.rows), rows);
    for (const ImportRow& r : parsed.rows) {
      // A parser leaves ids, batch and category blank and marks each row as pending.
      QVERIFY(r.id.isEmpty());
      QVERIFY(r.batch_id.isEmpty());
      QCOMPARE(r.status, QStringLiteral("pending"));
      QVERIFY(r.category.isEmpty());
      // The hash covers source, date, amount, currency and counterparty only, so rows that differ
      // just in description or id share it.
      QCOMPARE(r.raw_hash, compute_raw_hash(source, r.date, r.amount, r.currency, r.counterparty));
    }
  }

  void same_rows_in_every_encoding() {
    // Compares whole rows, including the raw text that summary() leaves out.
    const QList<ImportRow> utf8 = detect_and_parse_csv(fixture("wechat_tab_utf8bom.csv")).rows;
    QCOMPARE(detect_and_parse_csv(fixture("wechat_tab_gbk.csv")).rows, utf8);
    QCOMPARE(detect_and_parse_csv(fixture("alipay_gbk.csv")).rows,
             detect_and_parse_csv(fixture("alipay_utf8bom.csv")).rows);
  }

  void raw_text_and_hash() {
    const QList<ImportRow> rows = parse_csv_file(fixture("wechat_tab_gbk.csv")).rows;
    // The raw text is written like a Python dict with the header names as keys. It keeps cells as
    // found, such as the full-width yen sign that the parsed amount drops.
    QCOMPARE(
        rows[0].raw_text,
        QStringLiteral("{'交易时间': '2024-03-02 08:15:00', '交易类型': '商户消费', '交易对方': '早餐店', "
                       "'商品': '豆浆油条', '收/支': '支出', '金额(元)': '￥12.50', '支付方式': '零钱', "
                       "'当前状态': '支付成功', '交易单号': '4200000001', '商户单号': 'M001', '备注': '/'}"));
    // A literal digest catches a change in compute_raw_hash itself, which fixtures() cannot do
    // because it calls that same function for its expected value.
    QCOMPARE(rows[0].raw_hash,
             QStringLiteral("f585f1c9d349c233dfc48cfdbc8f1d816754865a008f1e838669a8b89c1b3a26"));
    const QList<ImportRow> stripe = parse_csv_file(fixture("stripe_balance.csv")).rows;
    QCOMPARE(stripe[0].raw_hash,
             QStringLiteral("f9a49b6015ba85d41eaaa119aa6c698915abdf5ff6a66f80a9f26ceac0718c51"));
    QVERIFY(stripe[0].raw_text.startsWith(
        QStringLiteral("{'balance_transaction_id': 'txn_001', 'created (utc)': '', ")));
    // Rows without ids: distinct made-up ids, one duplicate key.
    const QList<ImportRow> wise = parse_csv_file(fixture("account_statement.csv")).rows;
    QCOMPARE(wise[0].raw_hash,
             QStringLiteral("e64a88732792c717beb8792a24f026853ab6dae1153a1890aee195c16f1af948"));
    QCOMPARE(wise[1].raw_hash, wise[0].raw_hash);
    QVERIFY(wise[0].external_id != wise[1].external_id);
  }

  void raw_text_quoting() {
    // A value with both kinds of quotes is wrapped in single quotes with the apostrophe escaped;
    // the backslash is doubled and the tab becomes \t. Header names are lower-cased.
    const QList<ImportRow> rows = wise::parse_wise_csv(
        QStringLiteral("Date,Amount,Description\n2024-01-01,1,\"it's \"\"x\"\" \\ a\ttab\"\n"));
    QCOMPARE(
        rows[0].raw_text,
        QStringLiteral("{'date': '2024-01-01', 'amount': '1', 'description': 'it\\'s \"x\" \\\\ a\\ttab'}"));
    // With an apostrophe and no double quote, the wrapping switches to double quotes and nothing
    // is escaped, as Python's repr does.
    const QList<ImportRow> single =
        wise::parse_wise_csv(QStringLiteral("Date,Amount,Payee Name\n2024-01-01,1,O'Neil\n"));
    QCOMPARE(single[0].raw_text,
             QStringLiteral("{'date': '2024-01-01', 'amount': '1', 'payee name': \"O'Neil\"}"));
  }

  void unknown_export() {
    // The second name contains "stripe" and is still refused: the name alone does not decide, as
    // the detection rows show.
    for (const char* name : {"unknown.csv", "stripe_notes.csv"}) {
      try {
        detect_and_parse_csv(fixture(name));
        QFAIL("no error");
      } catch (const InvalidArgument& e) {
        // The message carries the bare file name, without its directory.
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("无法识别 CSV 格式: ") + QLatin1String(name));
      }
    }
  }

  void unreadable_file() {
    QTemporaryDir dir;
    // A file that cannot be read has an error type different from that of an unrecognised one.
    QVERIFY_THROWS_EXCEPTION(FileSystemError, parse_csv_file(dir.filePath(QStringLiteral("missing.csv"))));
  }

  void decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8 bom dropped") << QByteArray("\xEF\xBB\xBFok") << "ok";
    QTest::newRow("gbk") << QByteArray("\xC4\xE3\xBA\xC3") << "你好";
    QTest::newRow("gb18030 four bytes") << QByteArray("\x95\x34\xB2\x35") << "𠮷";
    // A byte that fits neither encoding becomes U+FFFD instead of failing the file. The literal is
    // split because "\xFFb" would take the b as another hex digit.
    QTest::newRow("replacement") << QByteArray(
                                        "a\xFF"
                                        "b")
                                 << "a\uFFFDb";
  }
  void decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decode_statement_bytes(bytes), text);
  }

  void detection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");
    QTest::newRow("wechat title") << "微信支付账单明细\n"
                                  << "a.csv"
                                  << "wechat_csv";
    QTest::newRow("wechat columns") << "交易时间,收/支,交易单号\n"
                                    << "a.csv"
                                    << "wechat_csv";
    // The title is enough by itself; the next row has only the service's name and needs the column
    // names as well.
    QTest::newRow("alipay title") << "支付宝交易明细\n"
                                  << "a.csv"
                                  << "alipay_csv";
    QTest::newRow("alipay columns") << "支付宝\n交易时间,交易订单号\n"
                                    << "a.csv"
                                    << "alipay_csv";
    // The same text as above, pushed back by 800 blanks: the name must appear near the start to
    // count.
    QTest::newRow("alipay name too late") << QString(800, QLatin1Char(' ')) + "支付宝\n交易时间,交易订单号\n"
                                          << "a.csv"
                                          << "";
    QTest::newRow("stripe marker") << "Balance_Transaction_ID,x\n"
                                   << "a.csv"
                                   << "stripe_csv";
    QTest::newRow("stripe name needs amount") << "id,total\n"
                                              << "Stripe.csv"
                                              << "";
    // The Stripe name may stand anywhere in the file name and in any case, but it needs an amount
    // column too.
    QTest::newRow("stripe name with amount") << "id,Amount\n"
                                             << "my-STRIPE.csv"
                                             << "stripe_csv";
    QTest::newRow("wise domain") << "see wise.com\n"
                                 << "a.csv"
                                 << "wise_csv";
    // Only a leading part of the text is searched for markers, and 2000 blanks push this one out
    // of it.
    QTest::newRow("wise marker late") << QString(2000, QLatin1Char(' ')) + "transferwise"
                                      << "a.csv"
                                      << "";
    QTest::newRow("wise name") << "x\n"
                               << "Wise_2024.csv"
                               << "wise_csv";
    // Wise must begin the file name, unlike Stripe, which is also found in the middle.
    QTest::newRow("wise name not prefix") << "x\n"
                                          << "my_wise.csv"
                                          << "";
  }
  void detection() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, source);
    // An unknown source is an empty string here; detect_and_parse_csv turns that case into an
    // exception.
    QCOMPARE(detect_statement_source(text, name), source);
  }

  void wechat_rules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    // Yen sign, full-width comma and inner blank are all stripped, so "¥1，000 .5" reads as 1000.5.
    QTest::newRow("slash is expense, yen signs")
        << "交易时间,收/支,金额(元),交易对方\n2024-01-01 10:00,/,¥1，000 .5,A\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:1000.5|2024-01-01|expense|1000.5|CNY|A|"};
    // 中性交易 is a transfer, whereas 不计收支 falls back to expense.
    QTest::newRow("neutral is transfer")
        << "交易时间,收支,金额,交易对方\n2024-01-01,中性交易,1,A\n2024-01-02,不计收支,2,B\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:1|2024-01-01|transfer|1|CNY|A|",
                       "1|wechat_csv|wechat:2024-01-02:1:2|2024-01-02|expense|2|CNY|B|"};
    // Each line has one tab and two commas, so commas split it. The tab then glues time and
    // direction into one column, so the date stays empty and the direction falls back to expense
    // despite 收入.
    QTest::newRow("equal tabs and commas read with commas")
        << "交易时间\t收/支,金额,对方\n2024-01-01\t收入,3,C\n"
        << QStringList{"0|wechat_csv|wechat::0:3||expense|3|CNY|C|"};
    // Four tabs against one comma in the header: tabs split the lines, and "C,D" stays one value.
    QTest::newRow("more tabs read with tabs")
        << "交易时间\t收/支\t金额\t对方\tx,y\n2024-01-01\t收入\t3\tC,D\tz\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:3|2024-01-01|income|3|CNY|C,D|"};
    // 订单金额单号 comes first and contains 金额, yet its 999 is passed over for the amount paid.
    QTest::newRow("amount from another column")
        << "交易时间,收/支,订单金额单号,实付金额\n2024-01-01,支出,999,7.5\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:7.5|2024-01-01|expense|7.5|CNY||"};
    // An unreadable or empty amount keeps the row with "0", so the record is not lost.
    QTest::newRow("unreadable amount")
        << "交易时间,收/支,金额\n2024-01-01,支出,abc\n2024-01-02,支出,\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:0|2024-01-01|expense|0|CNY||",
                       "1|wechat_csv|wechat:2024-01-02:1:0|2024-01-02|expense|0|CNY||"};
    // The first line mentions the time column but is not a header. Indexes start at the first
    // record after the real header, so preamble lines do not shift them.
    QTest::newRow("header found after preamble")
        << "说明: 交易时间\n\n交易时间,收/支,金额\n2024-01-01,收入,1\n"
        << QStringList{"0|wechat_csv|wechat:2024-01-01:0:1|2024-01-01|income|1|CNY||"};
  }
  void wechat_rules() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(summaries(wechat::parse_wechat_csv(text)), rows);
  }

  void alipay_rules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("yen and comma")
        << "交易时间,交易订单号,收/支,金额\n2024-01-01,,支出,\"¥1,234.50\"\n"
        << QStringList{"0|alipay_csv|alipay:2024-01-01:0:1234.50|2024-01-01|expense|1234.50|CNY||"};
    QTest::newRow("letters give zero") << "交易时间,交易订单号,收/支,金额\n2024-01-01,X1,收入,abc\n"
                                       << QStringList{"0|alipay_csv|X1|2024-01-01|income|0|CNY||"};
    // Alipay takes the direction only from its column, so an empty one means expense and the minus
    // sign stays in the amount; the Stripe and Wise parsers use the sign for the direction and
    // drop it.
    QTest::newRow("neither is expense, sign kept")
        << "交易时间,交易订单号,收/支,金额（元）\n2024-01-01,X2,,-3.10\n"
        << QStringList{"0|alipay_csv|X2|2024-01-01|expense|-3.10|CNY||"};
    // Amounts come out as Python's Decimal would print them: ".5" gains its zero and "1e3" becomes
    // "1E+3", not 1000.
    QTest::newRow("decimal form")
        << "交易时间,交易订单号,收/支,金额\n2024-01-01,X3,支出,.5\n2024-01-01,X4,支出,1e3\n"
        << QStringList{"0|alipay_csv|X3|2024-01-01|expense|0.5|CNY||",
                       "1|alipay_csv|X4|2024-01-01|expense|1E+3|CNY||"};
    // Fields missing at the end of a record read as empty, so the row still comes out with amount
    // 0 and a made-up id.
    QTest::newRow("short record") << "交易时间,交易订单号,收/支,金额,交易对方\n2024-01-01\n"
                                  << QStringList{
                                         "0|alipay_csv|alipay:2024-01-01:0:0|2024-01-01|expense|0|CNY||"};
  }
  void alipay_rules() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(summaries(alipay::parse_alipay_csv(text)), rows);
  }

  void signed_amounts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    // Sizes above 10**9 are divided by 100, so 1500000000 gives 15000000, while C at exactly 10**9
    // stays as it is. The minus sign makes B and C expenses, -0 counts as income of 0, and the
    // infinite amount is skipped.
    QTest::newRow("stripe division and signs")
        << "id,amount,currency,created\nA,1500000000,usd,2024-01-01T00:00\nB,-1500000000.50,usd,\n"
           "C,-1000000000,usd,\nD,-0,usd,\nE,Infinity,usd,\n"
        << QStringList{"0|stripe_csv|A|2024-01-01|income|15000000|USD|Stripe|",
                       "1|stripe_csv|B|1970-01-01|expense|15000000.005|USD|Stripe|",
                       "2|stripe_csv|C|1970-01-01|expense|1000000000|USD|Stripe|",
                       "3|stripe_csv|D|1970-01-01|income|0|USD|Stripe|"};
    // Dollars are assumed only when there is no currency column; the next case shows that an empty
    // cell stays empty. The record "," yields no row.
    QTest::newRow("stripe without currency column is dollars")
        << "id,gross\nA,5\n,\n"
        << QStringList{"0|stripe_csv|A|1970-01-01|income|5|USD|Stripe|"};
    QTest::newRow("stripe empty currency column stays empty")
        << "id,amount,currency\nA,5,\n"
        << QStringList{"0|stripe_csv|A|1970-01-01|income|5||Stripe|"};
  }
  void signed_amounts() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QCOMPARE(summaries(stripe::parse_stripe_csv(text)), rows);
  }

  void wise_rules() {
    // Other header wordings are accepted, the id is trimmed, the currency is upper-cased, and the
    // minus sign turns into the expense direction. The NaN record is dropped.
    const QList<ImportRow> rows = wise::parse_wise_csv(
        QStringLiteral("Completed On,Payment Amount,Payment Currency,Reference,Recipient,ID\n"
                       "2024-02-03 10:00,\"-1,000.10\",jpy,Rent,Landlord, W-9 \n"
                       "2024-02-04,NaN,jpy,x,y,z\n"));
    QCOMPARE(summaries(rows), QStringList{"0|wise_csv|W-9|2024-02-03|expense|1000.10|JPY|Landlord|Rent"});
    const QList<ImportRow> no_currency = wise::parse_wise_csv(QStringLiteral("Date,Amount\n2024-02-03,1\n"));
    QCOMPARE(no_currency[0].currency, QStringLiteral("USD"));
  }

  // A non-finite amount, or one of 10**15 or more, is unreadable: Alipay and WeChat Pay give "0",
  // Stripe and Wise skip the row.
  void non_finite_amounts_data() {
    QTest::addColumn<QString>("amount");
    // The list mixes signed and signalling NaNs, exponents such as 2147483648, one more than a
    // 32-bit int can hold, and the limit 10**15 itself in two spellings.
    for (const char* a : {"NaN", "sNaN", "-nan", "inf", "-Infinity", "INF", "nan12", "1E+999999999999999999",
                          "1e+2147483648", "-1e+2147483648", "1000000000000000", "1E+15", "100000000000000000"})
      QTest::newRow(a) << a;
  }
  void non_finite_amounts() {
    QFETCH(QString, amount);
    // The amount is appended as the last field, with no line break after it, so this also covers a
    // final line without one.
    const QList<ImportRow> alipay =
        alipay::parse_alipay_csv(QString::fromUtf8("交易时间,交易订单号,收/支,金额\n2024-07-01,A1,支出,") + amount);
    QCOMPARE(summaries(alipay), QStringList{"0|alipay_csv|A1|2024-07-01|expense|0|CNY||"});
    const QList<ImportRow> wechat =
        wechat::parse_wechat_csv(QString::fromUtf8("交易时间,收/支,金额,交易单号\n2024-07-01,支出,") + amount + ",W1");
    QCOMPARE(summaries(wechat), QStringList{"0|wechat_csv|W1|2024-07-01|expense|0|CNY||"});
    QVERIFY(stripe::parse_stripe_csv("id,amount\nS1," + amount + "\nS2,5\n").size() == 1);
    const QList<ImportRow> wise =
        wise::parse_wise_csv("date,amount,currency,id\n2024-07-01," + amount + ",eur,X\n2024-07-02,2,eur,Y\n");
    // Y has index 1 because the skipped X used up index 0.
    QCOMPARE(summaries(wise), QStringList{"1|wise_csv|Y|2024-07-02|income|2|EUR||"});
  }

  // Just below 10**15 is still an amount; Stripe divides what it read.
  void largest_amounts_are_read() {
    const QList<ImportRow> alipay = alipay::parse_alipay_csv(
        QString::fromUtf8("交易时间,交易订单号,收/支,金额\n2024-07-01,A1,支出,\"999,999,999,999,999.99\"\n"));
    QCOMPARE(alipay[0].amount, QStringLiteral("999999999999999.99"));
    // The limit applies to the amount as read, before any division: S2 is refused although a
    // hundredth of it would fit, and S1 passes and is then divided.
    const QList<ImportRow> stripe = stripe::parse_stripe_csv("id,amount\nS1,-999999999999999\nS2,1E+15\n");
    QCOMPARE(summaries(stripe), QStringList{"0|stripe_csv|S1|1970-01-01|expense|9999999999999.99|USD|Stripe|"});
  }

  // Made-up ids are joined, not formatted: a "%1" in the time text stays as it is.
  void made_up_ids_keep_percent_signs() {
    const QList<ImportRow> alipay =
        alipay::parse_alipay_csv(QString::fromUtf8("交易时间,交易订单号,金额\n50%1 off,,9.90\n"));
    QCOMPARE(alipay[0].external_id, QStringLiteral("alipay:50%1 off:0:9.90"));
    const QList<ImportRow> wechat =
        wechat::parse_wechat_csv(QString::fromUtf8("交易时间,收/支,金额\n%2%1x,支出,1\n"));
    QCOMPARE(wechat[0].external_id, QStringLiteral("wechat:%2%1x:0:1"));
    QCOMPARE(stripe::parse_stripe_csv("created,amount\n%1,3\n")[0].external_id, QStringLiteral("stripe:%1:0:3"));
    // %L1 is a placeholder for QString::arg as well, and here the currency part contains one too.
    QCOMPARE(wise::parse_wise_csv("date,amount,currency\n%3%L1,4,%1\n")[0].external_id,
             QStringLiteral("wise:%3%L1:0:4:%1"));
  }

  // A mark at the start of a file is dropped when decoding, but this one belongs to the id. The
  // blank after REF-9 is still trimmed.
  void byte_order_mark_inside_values_is_kept() {
    const QList<ImportRow> rows =
        wise::parse_wise_csv(QString::fromUtf8("date,amount,reference number\n2024-01-01,1,\ufeffREF-9 \n"));
    QCOMPARE(rows[0].external_id, QString(QChar(0xFEFF)) + "REF-9");
  }

  // A crafted wide statement is refused before any row is built, naming the file and the limit.
  void wide_statements_are_refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");  // empty: accepted
    // "date" and "amount" are the first two columns, so counting from 2 gives exactly n.
    const auto columns = [](int n) {
      QByteArray line = "date,amount";
      for (int i = 2; i < n; ++i) line += ",c" + QByteArray::number(i);
      return line;
    };
    QTest::newRow("512 columns") << columns(512) + "\n2024-01-01,1\n" << "";
    QTest::newRow("513 columns") << columns(513) + "\n2024-01-01,1\n"
                                 << "Statement file wise.csv has more than 512 columns";
    QTest::newRow("10,000 columns") << columns(10000) + "\n2024-01-01,1\n"
                                    << "Statement file wise.csv has more than 512 columns";
    // The limit holds for data records too: this header has two columns, but the 601 commas below
    // it make 602 fields.
    QTest::newRow("wide data record") << "date,amount\n2024-01-01,1" + QByteArray(600, ',') + "\n"
                                      << "Statement file wise.csv has more than 512 columns";
    QTest::newRow("quoted commas are one field")
        << "date,amount,note\n2024-01-01,1,\"" + QByteArray(600, ',') + "\"\n" << "";
    // "2024-01-01,1," takes 13 bytes, so this line is exactly 1 MiB without its line break; the
    // next case is one byte longer.
    QTest::newRow("line of 1 MiB") << "date,amount,note\n2024-01-01,1," + QByteArray(1024 * 1024 - 13, 'x') + "\n"
                                   << "";
    QTest::newRow("line beyond 1 MiB")
        << "date,amount,note\n2024-01-01,1," + QByteArray(1024 * 1024 - 12, 'x') + "\n"
        << "Statement file wise.csv has a line longer than 1 MiB";
    // Each character takes three bytes in UTF-8: about 350,000 characters but over 1,050,000
    // bytes, more than the 1,048,576 allowed. The limit therefore counts bytes.
    QTest::newRow("multi-byte line beyond 1 MiB")
        << "date,amount,note\n2024-01-01,1," + QString(350000, QChar(0x4E00)).toUtf8() + "\n"
        << "Statement file wise.csv has a line longer than 1 MiB";
  }
  void wide_statements_are_refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The name does double duty: it marks the content as Wise and has to appear in the message.
    QFile file(dir.filePath(QStringLiteral("wise.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes to disk before the parser opens the file by name.
    file.close();
    try {
      const ParsedStatement parsed = parse_csv_file(file.fileName());
      // Both directions are checked: acceptance fails here if a message was expected, and an
      // unexpected refusal fails against the empty message below.
      QVERIFY2(message.isEmpty(), "accepted");
      QCOMPARE(parsed.rows.size(), 1);
    } catch (const InvalidArgument& e) {
      QCOMPARE(e.message(), message);
    }
  }

  // Every row repeats every header column in its raw text, so records times columns is capped,
  // and so is the rows' text (long names); a refusal names the file and the limit.
  void cells_are_capped_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("name_length");
    QTest::addColumn<QString>("message");  // empty: accepted
    // 500 x 4000 is exactly 2,000,000 cells, so the header line is not counted; one more record
    // makes 2,000,500.
    QTest::newRow("at the cap") << 500 << 4000 << 4 << "";
    QTest::newRow("one record past") << 500 << 4001 << 4 << "Statement file wise.csv has more than 2000000 cells";
    QTest::newRow("wide and long") << 512 << 50000 << 4 << "Statement file wise.csv has more than 2000000 cells";
    // Only 210 cells, and the header line of about 1,000,013 bytes stays under 1 MiB. But 70 rows
    // that each repeat a name of a million characters exceed 64 MiB, which is 67,108,864 bytes.
    QTest::newRow("long names") << 3 << 70 << 1000000 << "Statement file wise.csv has more than 64 MiB of row text";
  }
  void cells_are_capped() {
    QFETCH(int, columns);
    QFETCH(int, records);
    QFETCH(int, name_length);
    QFETCH(QString, message);
    QByteArray bytes = "date,amount";
    QByteArray last;
    for (int i = 2; i < columns; ++i) {
      // Lengths up to 8 just select the short names c2, c3 and so on; larger ones pad the name,
      // and the number keeps every column distinct.
      last = name_length > 8 ? QByteArray(name_length, 'n') + QByteArray::number(i) : "c" + QByteArray::number(i);
      bytes += "," + last;
    }
    bytes += '\n';
    // Records fill two cells only, so the cap must use the header's width and not the cells
    // present.
    for (int r = 0; r < records; ++r) bytes += "2024-01-01,1\n";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("wise.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    try {
      const ParsedStatement parsed = parse_csv_file(file.fileName());
      QVERIFY2(message.isEmpty(), "accepted");
      QCOMPARE(parsed.rows.size(), records);
      // The last column was never filled, yet it must still appear in the raw text with an empty
      // value.
      QVERIFY(parsed.rows.last().raw_text.endsWith("'" + QString::fromLatin1(last) + "': ''}"));
    } catch (const InvalidArgument& e) {
      QCOMPARE(e.message(), message);
    }
  }

  // Only filled cells are kept per record; what a record lacks reads as empty.
  void sparse_records_read_as_full_ones() {
    // Amount occurs twice: the later column wins with 7, while its key keeps the first position in
    // the raw text. The second record has no amount and the third is blank, so neither gives a
    // row.
    const QList<ImportRow> rows =
        wise::parse_wise_csv(QStringLiteral("Date,Amount,Note,Amount,Id\n2024-01-01,5,,7\n2024-01-02,,x,,  \n,,,,\n"));
    QCOMPARE(summaries(rows), (QStringList{"0|wise_csv|wise:2024-01-01:0:7:USD|2024-01-01|income|7|USD||"}));
    QCOMPARE(rows[0].raw_text, QStringLiteral("{'date': '2024-01-01', 'amount': '7', 'note': '', 'id': ''}"));
  }

  void long_ids_are_cut() {
    const QString id(600, QLatin1Char('x'));
    const QList<ImportRow> rows = stripe::parse_stripe_csv(QStringLiteral("id,amount\n%1,1\n").arg(id));
    // The first 512 characters are kept and the row is not refused, so ids that differ only after
    // that point come out alike.
    QCOMPARE(rows[0].external_id, id.left(512));
  }
};

QTEST_GUILESS_MAIN(TestStatementImporters)
#include "tst_statement_importers.moc"
