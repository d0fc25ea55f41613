// Names that look reserved but are allowed: system macros, texts, comments and lower-case names.
#include <cstring>
#include <unistd.h>

/* _NOT_CODE in a block comment, and _ALSO_NOT
   over two lines */
namespace sample {

const char* kAtom = "_NET_SYSTEM_TRAY_S0";  // _IN_A_COMMENT
const char* kRaw = R"x(_RAW "quoted" _TEXT)x";
const char kQuote = '"';
const char* kAfterQuote = "_STILL_TEXT";
long open_max() { return sysconf(_SC_OPEN_MAX); }
int _fmt(int x) { return x; }
int WIDTH_ = 1, kWidth = 2, my_WIDTH = 3;

}  // namespace sample
