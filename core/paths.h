#pragma once
// The per-user data folder.
#include <QString>
#include <stdexcept>

namespace varnok {

// A file-system operation failed; the message names the path and the system's reason.
class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `Varnok` in $LOCALAPPDATA (an empty value counts: a relative folder), else in the home folder.
// Read anew and created (with parents) on every call; a newly created folder gets mode 0700.
// Throws FileSystemError when the folder cannot be created.
QString app_data_dir();

// Creates `path` with missing parents; a newly created `path` gets `mode`. Throws FileSystemError.
void make_dirs(const QString& path, int mode = 0700);

}  // namespace varnok
