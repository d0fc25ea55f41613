#pragma once
// Whether a shared library is mapped into this process, for checks that one is opened on first use.
#include <link.h>

#include <cstring>

namespace varnok::test {

// True when a loaded object's path contains `name` (for example "libcurl.so").
inline bool library_loaded(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->name) != nullptr) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace varnok::test
