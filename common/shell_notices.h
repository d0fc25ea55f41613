#pragma once
// Notices of the shell that the main tables do not hold, in the seven languages: the ledger that
// start-up could not open, an API key that could not be stored protected, and state files that
// could not be written.
#include <QString>

namespace varnok {

// The message box text naming the ledger file and the reason it was not opened; the program goes
// on without the ledger and leaves the file alone.
QString ledger_unavailable_text(const QString& lang, const QString& path, const QString& reason);

// The warning of a Save whose API key could not be protected: not stored, kept for this run.
QString api_key_not_stored_text(const QString& lang);

// The window's notice while state files cannot be written; `files` names each with its reason
// ("dashboard.json (No space left on device)").
QString state_write_failed_text(const QString& lang, const QString& files);
// The question of a quit that would drop changes not yet written.
QString quit_unsaved_question_text(const QString& lang, const QString& files);

}  // namespace varnok
