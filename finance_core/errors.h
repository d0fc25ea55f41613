#pragma once
// Typed failures of the ledger.
#include <QString>
#include <stdexcept>
#include <string>

namespace varnok {

// A caller's argument was refused; nothing was written. The message is the user-facing text.
class InvalidArgument : public std::runtime_error {
 public:
  explicit InvalidArgument(const QString& message) : std::runtime_error(message.toStdString()) {}
  explicit InvalidArgument(const std::string& message) : std::runtime_error(message) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// An undo was refused. Deliberately not an InvalidArgument: callers tell the two apart.
class UndoError : public std::runtime_error {
 public:
  explicit UndoError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// The database refused a statement; the message is SQLite's own, `code` its extended result code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  QString message() const { return QString::fromUtf8(what()); }

 private:
  int code_;
};

}  // namespace varnok
