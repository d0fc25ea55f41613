/*
 * Tests the application icon: where its file is looked for, that it loads, that one read ahead
 * equals one opened straight from the path, and what the committed .ico holds. The first three
 * tests use the file beside the executable, the last one the file in the source tree.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QTest>

#include "app/app_icon.h"

using namespace varnok;

class TestAppIcon : public QObject {
  Q_OBJECT

 private slots:
  void path_beside_executable() {
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    QCOMPARE(app_icon_path(), folder + "/icons/app.ico");
  }

  void loads() { QVERIFY(!load_app_icon().isNull()); }

  // Read ahead on a thread or by the icon itself: the same sizes, the same pixels.
  void prefetched_icon_is_the_files() {
    const QIcon direct(app_icon_path());
    // Declared outside the block, so the icon is compared after the prefetch object is gone.
    QIcon prefetched;
    {
      AppIconPrefetch prefetch;
      prefetched = load_app_icon();
    }
    QCOMPARE(prefetched.availableSizes(), direct.availableSizes());
    QVERIFY(direct.availableSizes().size() >= 7);
    for (const QSize& size : direct.availableSizes())
      QCOMPARE(prefetched.pixmap(size).toImage(), direct.pixmap(size).toImage());
    // Asked for whether or not the file stores these sizes, so any scaling must agree too.
    for (const QSize& size : {QSize(20, 20), QSize(18, 18), QSize(100, 100)})
      QCOMPARE(prefetched.pixmap(size).toImage(), direct.pixmap(size).toImage());
    // Taken once: a later load reads the file again.
    QCOMPARE(load_app_icon().availableSizes(), direct.availableSizes());
  }

  // The committed artwork: every size from 16 to 256, a white glyph on a transparent ground.
  void artwork() {
    QImageReader reader(QString::fromUtf8(VARNOK_SOURCE_DIR) + "/icons/app.ico");
    QCOMPARE(reader.format(), QByteArray("ico"));
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
      QVERIFY(reader.jumpToImage(i));
      const QImage image = reader.read();
      QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
      QCOMPARE(image.width(), image.height());
      sizes << image.width();
      QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QRgb p = image.pixel(x, y);
          // Only fully opaque pixels must be pure white; partly transparent ones are not checked.
          if (qAlpha(p) == 255) {
            ++opaque;
            QCOMPARE(p, qRgba(255, 255, 255, 255));
          }
        }
      QVERIFY(opaque > 0);
    }
    // First and last also fix the order of the images in the file, from 16 up to 256.
    QCOMPARE(sizes.first(), 16);
    QCOMPARE(sizes.last(), 256);
    QVERIFY(sizes.contains(32) && sizes.contains(48));
  }
};

QTEST_MAIN(TestAppIcon)
#include "tst_app_icon.moc"
