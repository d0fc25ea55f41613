#pragma once
// The Wise API token: from the environment, or stored under the user's data protection in the
// data folder. Nothing is kept in memory; every call reads afresh.
#include <QString>
#include <optional>

namespace varnok {

inline constexpr char WISE_TOKEN_ENV[] = "WISE_API_TOKEN";
inline const QString WISE_TOKEN_FILENAME = QStringLiteral("wise_api_token.bin");
inline const QString WISE_TOKEN_LEGACY_FILENAME = QStringLiteral("wise_api_token.txt");

// The trimmed token of WISE_API_TOKEN, else of the protected file, else of the legacy plain file
// (which is then moved into the protected file). Nothing when none holds one; never throws.
std::optional<QString> wise_bearer_token();

// True when WISE_API_TOKEN holds something other than white space.
bool has_wise_token_env();

// True when the protected file yields a token or the legacy file exists (whatever it holds).
bool has_saved_wise_token();

// Stores the trimmed token protected, replacing an earlier file. False for a blank token or when
// protection or the write fails; nothing is ever stored in clear.
bool save_wise_bearer_token(const QString& token);

// Deletes the protected and the legacy token file; errors are ignored.
void clear_saved_wise_token();

}  // namespace varnok
