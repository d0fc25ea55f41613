#pragma once
// Libraries opened at their first use instead of with the program: each one linked at start costs
// the launch its loading and relocation even when a run never calls it.
#include <dlfcn.h>

namespace varnok {

// Opens `soname` with every symbol bound at once and kept local; null when it cannot be loaded.
// The library stays loaded for the life of the process.
inline void* open_shared_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Looks `name` up in `lib` into the function pointer `fn`; false when it is missing.
template <typename Fn>
bool resolve_symbol(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace varnok
