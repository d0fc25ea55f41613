#pragma once
// "ui_state.json" of the test's data folder, for tests that build a real main window.
// Header-only: it needs the application's core helpers, which the support library does not link.
#include <QDir>
#include <QFile>
#include <QtTest>
#include <string>

#include "core/json_file.h"
#include "core/paths.h"
#include "core/state_file_writer.h"

namespace varnok::test {

inline QString state_file() { return QDir(app_data_dir()).filePath("ui_state.json"); }

inline ordered_json read_state() { return read_json_file(state_file()).value_or(ordered_json()); }

inline void write_state(const std::string& text) {
  StateFileWriter::instance().flush();  // no save queued earlier lands over it
  QFile f(state_file());
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray::fromStdString(text));
}

}  // namespace varnok::test
