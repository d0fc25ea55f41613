/*
 * Checks how app_data_dir() chooses its folder from LOCALAPPDATA, the home folder or the working
 * folder, and what it does when the folder is missing, present, deleted or blocked by a file. The
 * tests share one temporary root, so they work under different names in it. init() and cleanup()
 * run around each test function and data row, because the tests change environment variables of
 * the whole process.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "core/paths.h"

using namespace varnok;

namespace {

int mode_of(const QString& path) {
  // Zeroed first, so a failed stat() yields mode 0 and not leftover memory.
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  // The mask drops the file type bits and keeps the permission and special bits.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace

class TestPaths : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  QByteArray saved_local_;
  QByteArray saved_home_;

 private slots:
  void init() {
    saved_local_ = qgetenv("LOCALAPPDATA");
    saved_home_ = qgetenv("HOME");
    // Relative paths now resolve inside the temporary root, which the row with an empty variable
    // needs.
    QDir::setCurrent(root_.path());
  }
  void cleanup() {
    qputenv("LOCALAPPDATA", saved_local_);
    qputenv("HOME", saved_home_);
  }

  void base_folder_data() {
    QTest::addColumn<QString>("local");  // "<unset>" removes the variable
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << "base/local" << "base/local/Varnok";
    QTest::newRow("set, parents missing") << "deep/a/b/c" << "deep/a/b/c/Varnok";
    QTest::newRow("unset: home") << "<unset>" << "home/Varnok";
    QTest::newRow("empty: relative to the working folder") << "" << "Varnok";
  }
  void base_folder() {
    QFETCH(QString, local);
    QFETCH(QString, expected);
    qputenv("HOME", QFile::encodeName(root_.filePath("home")));
    QDir(root_.path()).mkpath("home");
    // Unset and empty are different cases: unset falls back to the home folder, empty gives a path
    // relative to the working folder.
    if (local == "<unset>")
      qunsetenv("LOCALAPPDATA");
    else
      qputenv("LOCALAPPDATA", QFile::encodeName(local.isEmpty() ? local : root_.filePath(local)));
    const QString dir = app_data_dir();
    // Both sides are made absolute, since the returned path may be relative.
    QCOMPARE(QFileInfo(dir).absoluteFilePath(), QDir(root_.path()).absoluteFilePath(expected));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(mode_of(dir), 0700);
  }

  void existing_folder_left_as_it_is() {
    qputenv("LOCALAPPDATA", QFile::encodeName(root_.filePath("existing")));
    QVERIFY(QDir(root_.path()).mkpath("existing/Varnok"));
    ::chmod(QFile::encodeName(root_.filePath("existing/Varnok")).constData(), 0755);
    app_data_dir();
    QCOMPARE(mode_of(root_.filePath("existing/Varnok")), 0755);
  }

  void recreated_after_removal() {
    qputenv("LOCALAPPDATA", QFile::encodeName(root_.filePath("again/base")));
    const QString dir = app_data_dir();
    // The parent goes as well, so the second call has to create the whole path again.
    QVERIFY(QDir(root_.filePath("again")).removeRecursively());
    QCOMPARE(app_data_dir(), dir);
    QVERIFY(QFileInfo(dir).isDir());
  }

  void plain_file_in_the_way() {
    qputenv("LOCALAPPDATA", QFile::encodeName(root_.filePath("blocked")));
    QVERIFY(QDir(root_.path()).mkpath("blocked"));
    QFile file(root_.filePath("blocked/Varnok"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY_THROWS_EXCEPTION(FileSystemError, app_data_dir());
  }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
