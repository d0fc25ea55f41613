/*
 * Reads the --lang option from the launch arguments and builds the usage and error texts for it.
 * The parser goes through the arguments once, checks each value as it meets it and lets a later
 * one replace an earlier; a failure leaves through usage_error, which throws.
 */
#include "app/launch_language.h"

#include <QRegularExpression>

#include "common/translations.h"

namespace varnok {

namespace {

// Joins the codes in LANGUAGES() order: with en and de, {en,de} for the usage line and 'en', 'de'
// for the error.
QString choices(const QString& open, const QString& separator, const QString& close, bool quoted) {
  QStringList codes;
  for (const auto& [code, name] : LANGUAGES()) codes << (quoted ? QLatin1Char('\'') + code + QLatin1Char('\'') : code);
  return open + codes.join(separator) + close;
}

[[noreturn]] void usage_error(const QString& prog, const QString& message) {
  const QString text = launch_usage(prog) + QLatin1Char('\n') + prog + QStringLiteral(": error: ") + message;
  throw LaunchUsageError(text.toStdString());
}

// Like a command-line parser, a following argument that looks like an option is no value.
// Negative numbers and texts with a blank count as values.
bool looks_like_option(const QString& arg) {
  static const QRegularExpression negative_number(QStringLiteral("^-\\d+$|^-\\d*\\.\\d+$"));
  if (!arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-")) return false;
  if (negative_number.match(arg).hasMatch()) return false;
  return !arg.contains(QLatin1Char(' '));
}

}  // namespace

QString launch_usage(const QString& prog) {
  return QStringLiteral("usage: %1 [--lang %2]").arg(prog, choices(QStringLiteral("{"), QStringLiteral(","), QStringLiteral("}"), false));
}

std::optional<QString> parse_launch_language(const QStringList& arguments, const QString& prog) {
  static const QString option = QStringLiteral("--lang");
  std::optional<QString> result;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    if (arg == QStringLiteral("--")) break;  // the rest are plain arguments
    QString value;
    if (arg == option) {
      // The bounds test comes first, so arguments.at(i + 1) is not reached when --lang stands
      // last.
      if (i + 1 >= arguments.size() || looks_like_option(arguments.at(i + 1)))
        usage_error(prog, QStringLiteral("argument --lang: expected one argument"));
      // Steps past the value so that the loop does not read it as an argument.
      value = arguments.at(++i);
    } else if (arg.startsWith(option + QLatin1Char('='))) {
      value = arg.mid(option.size() + 1);
    } else {
      continue;
    }
    // Checked for each occurrence, so a bad value fails even when a good one follows.
    if (!is_language_code(value))
      usage_error(prog, QStringLiteral("argument --lang: invalid choice: '%1' (choose from %2)")
                            .arg(value, choices({}, QStringLiteral(", "), {}, true)));
    result = value;
  }
  return result;
}

}  // namespace varnok
