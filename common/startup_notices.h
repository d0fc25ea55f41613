#pragma once
// Texts the start-up routine shows when the ledger cannot be opened, in the seven languages.
#include <QString>

namespace varnok {

// The message box text naming the ledger file and the reason it was not opened; the program goes
// on without the ledger and leaves the file alone.
QString ledger_unavailable_text(const QString& lang, const QString& path, const QString& reason);

}  // namespace varnok
