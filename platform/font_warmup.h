#pragma once
// Loading the system's font configuration ahead of the first text, on a thread of its own.
#include <thread>

namespace varnok {

// Reads the font configuration (the files and caches the toolkit's font database is built from)
// while the caller goes on; the toolkit then finds it loaded when it first measures text. The
// configuration is shared by the whole process, so the work is the same whichever thread does it.
// Joins in the destructor.
class FontConfigWarmup {
 public:
  FontConfigWarmup();
  ~FontConfigWarmup();
  FontConfigWarmup(const FontConfigWarmup&) = delete;
  FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

  // Waits until the configuration is loaded.
  void wait();

 private:
  std::thread thread_;
};

}  // namespace varnok
