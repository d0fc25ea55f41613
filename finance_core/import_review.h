#pragma once
// Review of staged statement rows; the import operations themselves are FinanceService's.
#include <QString>
#include <optional>

namespace varnok {

// The fields FinanceService::review_import_row may change; an absent field is left alone.
struct ImportRowReview {
  std::optional<QString> category;
  std::optional<QString> tag;
  std::optional<QString> status;
  std::optional<QString> notes;
  std::optional<QString> ai_confidence;
  std::optional<QString> ai_reason;
  std::optional<QString> ai_question;
  std::optional<QString> amount;
  std::optional<QString> currency;
  std::optional<QString> direction;
  std::optional<QString> counterparty;
  std::optional<QString> description;
  std::optional<QString> date;
};

}  // namespace varnok
