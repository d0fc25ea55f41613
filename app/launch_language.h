#pragma once
// The launch option --lang.
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace varnok {

// A bad --lang: what() is the whole usage message (usage line, then the error line).
class LaunchUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The usage line of the command line, naming the program `prog`.
QString launch_usage(const QString& prog = QStringLiteral("varnok"));

// The code of the last --lang (as "--lang de" or "--lang=de"), one of the seven interface
// languages, or nothing without the option. Abbreviations are not options, every other argument
// is ignored. A missing or unknown value throws LaunchUsageError; the start-up writes it to the
// standard error stream and exits with status 2.
std::optional<QString> parse_launch_language(const QStringList& arguments,
                                             const QString& prog = QStringLiteral("varnok"));

}  // namespace varnok
