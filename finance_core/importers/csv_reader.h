#pragma once
// A small CSV reader for statement exports.
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace varnok {

// Splits LF-separated text into records (RFC 4180): a field in double quotes may hold the
// delimiter, line breaks and doubled quotes. An empty line gives an empty record. Malformed input
// is read leniently: text after a closing quote joins the field, a quote inside an unquoted field
// is kept, and an unterminated quoted field runs to the end of the text.
// With `max_fields` above 0, a record with more fields throws CsvTooManyFields as soon as it is
// met, so a crafted line of commas never becomes millions of strings.
struct CsvTooManyFields {};
QList<QStringList> read_csv_records(const QString& text, QChar delimiter = QLatin1Char(','),
                                    qsizetype max_fields = 0);

// The same records, handed to `sink` one at a time (the list may be moved from), so a reader
// keeps only what it needs of each.
void for_each_csv_record(QStringView text, QChar delimiter, qsizetype max_fields,
                         const std::function<void(QStringList& record)>& sink);

}  // namespace varnok
