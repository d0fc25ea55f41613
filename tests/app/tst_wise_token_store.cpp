/*
 * Checks how the Wise token is looked up, stored and cleared, with real files in a temporary
 * folder fresh for each test. A lookup tries the environment variable first, then the protected
 * .bin file, then the legacy .txt file, whose token it moves into the protected one when that can
 * be written. LOCALAPPDATA decides where the two files lie and XDG_CONFIG_HOME which protection
 * key is used, so tests steer the store by changing these variables. Files left untouched matter
 * as much here as the values returned.
 */
#include "app/wise_token_store.h"

#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace varnok;

class TestWiseTokenStore : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> root_;
  QString data_;  // $LOCALAPPDATA/Varnok

  QString bin() const { return data_ + "/wise_api_token.bin"; }
  QString txt() const { return data_ + "/wise_api_token.txt"; }
  // A failed QVERIFY marks the test as failed but returns from this helper alone; the calling test
  // runs on.
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves
  // that the file is there.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void use_config(const QString& name) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_->filePath(name))); }

 private slots:
  void init() {
    // Replacing the pointer deletes the folder of the test before, and the variables below must
    // then be pointed at the new one.
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    qputenv("LOCALAPPDATA", QFile::encodeName(root_->filePath("local")));
    use_config("config");
    qunsetenv("WISE_API_TOKEN");
    data_ = root_->filePath("local/Varnok");
    // Made up front because tests write token files by hand before the store has saved anything.
    QVERIFY(QDir().mkpath(data_));
  }
  void cleanup() { qunsetenv("WISE_API_TOKEN"); }

  void environment_wins_and_moves_nothing() {
    write(txt(), "legacy-token");
    qputenv("WISE_API_TOKEN", "  env-token \t");
    QVERIFY(has_wise_token_env());
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("env-token"));
    // The lookup ended at the environment, so the legacy token was neither moved nor removed.
    QVERIFY(QFile::exists(txt()));
    QVERIFY(!QFile::exists(bin()));
  }

  void blank_environment_falls_through() {
    qputenv("WISE_API_TOKEN", " \t\u3000");  // U+3000 is Unicode white space
    QVERIFY(!has_wise_token_env());
    QVERIFY(save_wise_bearer_token("stored"));
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("stored"));
  }

  void save_and_restore_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ascii") << "abc123" << "abc123";
    // Trimming takes the ends only; the space inside "tok en" is part of the token.
    QTest::newRow("trimmed") << "\n  tok en \r\n" << "tok en";
    QTest::newRow("non-ascii") << QString::fromUtf8(" ключ-令牌-ü ") << QString::fromUtf8("ключ-令牌-ü");
  }
  void save_and_restore() {
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QVERIFY(save_wise_bearer_token(given));
    QCOMPARE(wise_bearer_token().value_or("<none>"), stored);
    QVERIFY(has_saved_wise_token());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(bin()).constData(), &st), 0);
    // 0777 keeps the permission bits and drops the file type. 0600 means that the owner alone may
    // read and write.
    QCOMPARE(static_cast<int>(st.st_mode & 0777), 0600);
    QVERIFY(!read(bin()).contains(stored.toUtf8()));
  }

  void blank_save_touches_nothing() {
    // A token that is blank after trimming is refused before a file is made.
    QVERIFY(!save_wise_bearer_token(" \n "));
    QVERIFY(!QFile::exists(bin()));
  }

  void save_replaces_and_leaves_legacy() {
    write(txt(), "old");
    QVERIFY(save_wise_bearer_token("first"));
    QVERIFY(save_wise_bearer_token("second"));
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("second"));
    // Saving does not tidy up the legacy file; that is left to clear, or to a lookup that moves
    // its token.
    QCOMPARE(read(txt()), QByteArray("old"));
  }

  void unusable_protected_file_data() {
    QTest::addColumn<QByteArray>("content");  // "*blank*": protected white space
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not a protected blob at all, plainly");
    QTest::newRow("protected white space") << QByteArray("*blank*");
  }
  void unusable_protected_file() {
    QFETCH(QByteArray, content);
    // Protected here and not in the data function, so that the key comes from this row's own
    // configuration folder.
    if (content == "*blank*") content = data_protection::protect(" \n\t").value();
    write(bin(), content);
    QVERIFY(!wise_bearer_token().has_value());
    QVERIFY(!has_saved_wise_token());
    QCOMPARE(read(bin()), content);  // loading never changes the file
    write(txt(), "");
    QVERIFY(has_saved_wise_token());  // the legacy file counts whatever it holds
  }

  void another_users_key_gives_no_token() {
    QVERIFY(save_wise_bearer_token("mine"));
    // A different configuration folder means a different key, so the file cannot be opened.
    // Switching back yields the token again, which shows that the failed lookup did no harm to it.
    use_config("other-user-config");
    QVERIFY(!wise_bearer_token().has_value());
    QVERIFY(!has_saved_wise_token());
    use_config("config");
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("mine"));
  }

  void another_entropy_gives_no_token() {
    // The key is the right one; the second argument alone differs from what the store opens with.
    write(bin(), data_protection::protect("tok", "XXXX").value());
    QVERIFY(!wise_bearer_token().has_value());
  }

  void legacy_moves_into_protected_file() {
    write(txt(), "legacy-token\r\n");
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy-token"));
    QVERIFY(!QFile::exists(txt()));
    QVERIFY(QFileInfo(bin()).isFile());
    QVERIFY(!read(bin()).contains("legacy-token"));
    // The second lookup has just the protected file to read, which proves that the moved token can
    // be restored.
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy-token"));
  }

  void legacy_without_token_stays_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("white space") << QByteArray(" \r\n\t");
    // The bytes FF and FE cannot occur in UTF-8. The content is refused as a whole rather than cut
    // to "tok", and the file stays.
    QTest::newRow("invalid utf-8") << QByteArray("tok\xff\xfe");
  }
  void legacy_without_token_stays() {
    QFETCH(QByteArray, content);
    write(txt(), content);
    QVERIFY(!wise_bearer_token().has_value());
    QCOMPARE(read(txt()), content);
    QVERIFY(!QFile::exists(bin()));
    QVERIFY(has_saved_wise_token());
  }

  void failed_store_keeps_legacy() {
    write(txt(), "legacy");
    // The move fails, but the lookup still returns the token, and the legacy file stays as its one
    // copy until a later move succeeds.
    QVERIFY(QDir().mkpath(bin()));  // a folder where the protected file should go
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy"));
    QVERIFY(QFile::exists(txt()));
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy"));
    QVERIFY(QDir().rmdir(bin()));
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy"));
    QVERIFY(!QFile::exists(txt()));  // the next lookup moved it
  }

  void no_protection_stores_nothing_in_clear() {
    // A plain file used as configuration folder can hold no key below it, so protection fails.
    // Saving must then report false instead of writing the token unprotected.
    const QString blocker = root_->filePath("blocker");
    write(blocker, "");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    QVERIFY(!save_wise_bearer_token("secret"));
    QVERIFY(!QFile::exists(bin()));
    write(txt(), "legacy-secret");
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("legacy-secret"));
    QVERIFY(QFile::exists(txt()));
    QVERIFY(!QFile::exists(bin()));
  }

  void protected_token_wins_over_legacy() {
    QVERIFY(save_wise_bearer_token("protected"));
    write(txt(), "legacy");
    QCOMPARE(wise_bearer_token().value_or("<none>"), QString("protected"));
    QCOMPARE(read(txt()), QByteArray("legacy"));
  }

  void clear_removes_both() {
    clear_saved_wise_token();  // neither present: nothing happens
    QVERIFY(save_wise_bearer_token("x"));
    write(txt(), "y");
    clear_saved_wise_token();
    QVERIFY(!QFile::exists(bin()));
    QVERIFY(!QFile::exists(txt()));
    QVERIFY(!has_saved_wise_token());
  }

  void clear_goes_on_after_a_failed_delete() {
    // A folder with something in it resists deletion, so clear meets a failure on one path and
    // must still remove the other.
    QVERIFY(QDir().mkpath(bin() + "/inside"));  // cannot be removed as a file
    write(txt(), "y");
    clear_saved_wise_token();
    QVERIFY(!QFile::exists(txt()));
  }
};

// The store needs no widgets, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestWiseTokenStore)
#include "tst_wise_token_store.moc"
