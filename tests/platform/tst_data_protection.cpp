/*
 * Checks that data_protection::protect and unprotect undo each other and fail with an empty
 * optional when the key, entropy, blob or key file is wrong. The key's location follows
 * XDG_CONFIG_HOME, so tests that need a known key state point it at their own subfolder of one
 * shared temporary folder, and cleanup puts the starting value back. Tests run in declaration
 * order, and the library-loading check has to stay first because loading is process-wide.
 */
#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "support/loaded_library.h"

using namespace varnok;
using varnok::test::library_loaded;

namespace {
// Gives the permission bits alone: a regular file's 0100600 is masked to 0600. A failed stat gives
// -1, which matches no mode, so a missing file fails the comparison.
int mode_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}
}  // namespace

class TestDataProtection : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString original_config_;

  void use_config(const QString& dir) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir)); }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    original_config_ = qEnvironmentVariable("XDG_CONFIG_HOME");
  }
  // Qt Test calls this after each test function and each data row, also when one fails, so a
  // changed folder does not reach the next test.
  void cleanup() { use_config(original_config_); }

  // First, before anything is protected: a run that protects nothing never loads the library.
  void library_opened_on_first_use() {
    QVERIFY(!library_loaded("libsodium.so"));
    use_config(root_.filePath("first-use"));
    const auto blob = data_protection::protect("x");
    QVERIFY(blob.has_value());
    QVERIFY(library_loaded("libsodium.so"));
    QCOMPARE(data_protection::unprotect(*blob), std::optional<QByteArray>("x"));
  }

  void round_trip_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("token-123");
    QTest::newRow("non-ascii utf-8") << QStringLiteral("тест-令牌-🔑").toUtf8();
    // The length is passed because the first byte is zero; without it the array would end up
    // empty.
    QTest::newRow("binary") << QByteArray("\x00\xff\x01\x80", 4);
    QTest::newRow("large") << QByteArray(100000, 'x');
  }
  void round_trip() {
    QFETCH(QByteArray, plain);
    const auto blob = data_protection::protect(plain);
    QVERIFY(blob.has_value());
    // Leaves out the empty row: contains() is true for an empty array, so the check would fail
    // there.
    if (plain.size() >= 4) QVERIFY(!blob->contains(plain));
    const auto back = data_protection::unprotect(*blob);
    QVERIFY(back.has_value());
    QCOMPARE(*back, plain);
  }

  // Starts from a folder that does not exist yet, so one protect call has to make both the folder
  // and the key, with exact modes.
  void key_created_once_owner_only() {
    const QString config = root_.filePath("fresh-config");
    use_config(config);
    QVERIFY(!QFile::exists(data_protection::key_file_path()));
    const auto first = data_protection::protect("abc");
    QVERIFY(first.has_value());
    const QString key = data_protection::key_file_path();
    QCOMPARE(key, config + "/Varnok/protection.key");
    QCOMPARE(QFileInfo(key).size(), 32);
    QCOMPARE(mode_of(key), 0600);
    QCOMPARE(mode_of(config + "/Varnok"), 0700);
    QFile f(key);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray key_bytes = f.readAll();
    // A second protect keeps the key, so the first blob still opens.
    const auto second = data_protection::protect("abc");
    QVERIFY(second.has_value());
    QVERIFY(*first != *second);  // fresh nonce each time
    QFile g(key);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), key_bytes);
    // value_or turns a failed unprotect into a readable mismatch instead of a read from an empty
    // optional.
    QCOMPARE(data_protection::unprotect(*first).value_or("?"), QByteArray("abc"));
    // Nothing but the key and the folder was left behind.
    QCOMPARE(QDir(config + "/Varnok").entryList(QDir::Files | QDir::Hidden).size(), 1);
  }

  // An unset variable and a relative path both lead to the folder under home. Only the path is
  // asked for, with no protect call.
  void default_config_folder_is_home_config() {
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(data_protection::key_file_path(), QDir::homePath() + "/.config/Varnok/protection.key");
    use_config("relative/folder");
    QCOMPARE(data_protection::key_file_path(), QDir::homePath() + "/.config/Varnok/protection.key");
  }

  void layout_version_nonce_cipher() {
    const QByteArray plain = "0123456789";
    const auto blob = data_protection::protect(plain);
    QVERIFY(blob.has_value());
    // Ten plain bytes give 1 + 24 + 10 + 16 = 51.
    QCOMPARE(blob->size(), 1 + 24 + plain.size() + 16);
    QCOMPARE(static_cast<unsigned char>(blob->at(0)), 1);
  }

  // Nothing is protected under user-b, so unprotect meets a folder without a key. Going back to
  // user-a shows the blob itself was still good.
  void another_key_fails() {
    use_config(root_.filePath("user-a"));
    const auto blob = data_protection::protect("secret");
    QVERIFY(blob.has_value());
    use_config(root_.filePath("user-b"));
    QVERIFY(!data_protection::unprotect(*blob).has_value());
    // Unprotecting never creates a key.
    QVERIFY(!QFile::exists(data_protection::key_file_path()));
    use_config(root_.filePath("user-a"));
    QVERIFY(data_protection::unprotect(*blob).has_value());
  }

  // The entropy has to match exactly: one changed letter fails, and so does leaving it out.
  void another_entropy_fails() {
    const auto blob = data_protection::protect("secret", "AAAA");
    QVERIFY(blob.has_value());
    QVERIFY(!data_protection::unprotect(*blob, "AAAB").has_value());
    QVERIFY(!data_protection::unprotect(*blob).has_value());
    QCOMPARE(data_protection::unprotect(*blob, "AAAA").value_or("?"), QByteArray("secret"));
  }

  // "secret" is 6 bytes, so the blob has 47: version at 0, nonce at 1 to 24, cipher at 25 to 30,
  // tag at 31 to 46. Position 5 is thus in the nonce, 26 in the cipher and 34 in the tag.
  void damaged_blob_fails_data() {
    QTest::addColumn<int>("position");  // byte flipped; -1 truncates, -2 empties
    QTest::newRow("version") << 0;
    QTest::newRow("nonce") << 5;
    QTest::newRow("cipher") << 26;
    QTest::newRow("tag") << 1 + 24 + 6 + 3;
    QTest::newRow("truncated") << -1;
    QTest::newRow("empty") << -2;
  }
  void damaged_blob_fails() {
    QFETCH(int, position);
    auto blob = data_protection::protect("secret");
    QVERIFY(blob.has_value());
    // XOR with 0x20 flips one bit, so the byte is sure to change; version 1 becomes 33.
    if (position == -1) blob->chop(1);
    else if (position == -2) blob->clear();
    else (*blob)[position] = static_cast<char>(blob->at(position) ^ 0x20);
    QVERIFY(!data_protection::unprotect(*blob).has_value());
  }

  void no_key_possible_fails() {
    // The configuration folder cannot be made: a regular file stands in its way.
    const QString blocker = root_.filePath("blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    use_config(blocker);
    QVERIFY(!data_protection::protect("secret").has_value());
  }

  void damaged_key_file_fails_and_stays() {
    const QString config = root_.filePath("short-key");
    use_config(config);
    QVERIFY(QDir().mkpath(config + "/Varnok"));
    QFile f(data_protection::key_file_path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("too short");
    f.close();
    // The nine-byte key must be refused, not replaced: a new key would make blobs sealed with the
    // old one unreadable. The unchanged size shows the file was left alone.
    QVERIFY(!data_protection::protect("secret").has_value());
    QCOMPARE(QFileInfo(data_protection::key_file_path()).size(), 9);
  }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_data_protection.moc"
