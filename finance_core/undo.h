#pragma once
// Undo of a commit: a new "undo_commit" commit applying each event's inverse, newest first.
#include <QString>

#include "finance_core/models.h"

namespace varnok {

class CommitService;
class FinanceRepository;

class UndoService {
 public:
  UndoService(FinanceRepository& repo, CommitService& commits) : repo_(repo), commits_(commits) {}

  // Brackets its own transaction. Throws UndoError when refused (unknown commit, already undone,
  // an undo commit, no events); database errors pass unchanged after the rollback.
  LedgerCommit undo_commit(const QString& commit_id);

 private:
  // 1 when the inverse was applied, 0 when skipped.
  int apply_inverse(const LedgerCommit& undo, const AuditEvent& event);

  FinanceRepository& repo_;
  CommitService& commits_;
};

}  // namespace varnok
