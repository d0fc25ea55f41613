/*
 * Writes, reads and removes a desktop entry that starts a program at log-in. Two layers of quoting
 * are involved: exec_quote handles the Exec rules, while write_entry and read_exec add and strip
 * the file's string escapes around it. A command from exec_quote therefore comes back from
 * read_exec still in its quoted form, ready to compare with a fresh exec_quote result.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>

#include "core/json_file.h"
#include "core/paths.h"

namespace varnok::autostart {

namespace {

QString config_home() {
  const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.config");
}

// Desktop Entry string escapes: \s \n \t \r \\ (\s only needed for a leading blank).
QString escape_value(const QString& value) {
  // Applied on top of exec_quote, this doubles its backslashes: the path /a$b is quoted as "/a\$b"
  // and stored as "/a\\$b".
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\t') out += QStringLiteral("\\t");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else if (c == u' ' && i == 0) out += QStringLiteral("\\s");
    else out += c;
  }
  return out;
}

QString unescape_value(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (c != u'\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    // Consuming both characters at once keeps pairs aligned: an escaped backslash followed by n
    // decodes to a backslash and the letter n, not to a line break.
    const QChar n = value.at(++i);
    if (n == u's') out += u' ';
    else if (n == u'n') out += u'\n';
    else if (n == u't') out += u'\t';
    else if (n == u'r') out += u'\r';
    else if (n == u'\\') out += u'\\';
    else {
      // Not a string escape: kept for the Exec level to read.
      out += c;
      out += n;
    }
  }
  return out;
}

}  // namespace

QString entry_path(const QString& name) {
  return config_home() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString exec_quote(const QString& program) {
  QString out = QStringLiteral("\"");
  for (const QChar c : program) {
    // These four characters stay special inside double quotes, so each gets a backslash; blanks
    // need none there. A path /a%b becomes "/a%%b".
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    if (c == u'%') out += u'%';  // a literal percent sign, not a field code
    out += c;
  }
  out += u'"';
  return out;
}

std::optional<QString> read_exec(const QString& name) {
  QFile file(entry_path(name));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll());
  bool in_entry = false;
  std::optional<QString> exec;
  bool hidden = false;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
    if (line.startsWith(u'#') || line.trimmed().isEmpty()) continue;
    if (line.startsWith(u'[')) {
      // The header must match exactly; any other group switches reading off, so an Exec key in a
      // desktop action group is not picked up.
      in_entry = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    if (!in_entry) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    // Trimming comes before the escapes are decoded, so a leading blank survives only when written
    // as \s, which is why escape_value encodes it.
    const QString value = line.mid(eq + 1).trimmed();
    // The first occurrence of a key counts.
    if (key == QStringLiteral("Exec") && !exec) exec = unescape_value(value);
    else if (key == QStringLiteral("Hidden")) hidden = value == QStringLiteral("true");
  }
  // Checked after the loop because Hidden may stand below Exec. An Exec key with no value gives an
  // empty string, not nothing.
  if (hidden) return std::nullopt;
  return exec;
}

bool write_entry(const QString& name, const QString& display_name, const QString& exec) {
  const QString path = entry_path(name);
  try {
    make_dirs(QFileInfo(path).absolutePath(), 0700);
  } catch (const FileSystemError&) {
    return false;
  }
  // exec is expected to be quoted already; only the string escapes are added here. They also keep
  // a line break in either value from starting a new key line.
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escape_value(display_name) +
                       QStringLiteral("\nExec=") + escape_value(exec) +
                       QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  return write_file_atomic(path, text.toUtf8(), 0644);
}

bool remove_entry(const QString& name) {
  const QByteArray path = QFile::encodeName(entry_path(name));
  // unlink, not remove: a folder in the entry's place is not ours to delete.
  if (::unlink(path.constData()) == 0) return true;
  // ENOENT also covers a missing autostart folder.
  return errno == ENOENT;
}

}  // namespace varnok::autostart
