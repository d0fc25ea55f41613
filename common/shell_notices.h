#pragma once
// Notices of the shell that the main tables do not hold, in the seven languages: the ledger that
// start-up could not open, and an API key that could not be stored protected.
#include <QString>

namespace varnok {

// The message box text naming the ledger file and the reason it was not opened; the program goes
// on without the ledger and leaves the file alone.
QString ledger_unavailable_text(const QString& lang, const QString& path, const QString& reason);

// The warning of a Save whose API key could not be protected: not stored, kept for this run.
QString api_key_not_stored_text(const QString& lang);

}  // namespace varnok
