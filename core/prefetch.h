#pragma once
// Work done ahead on a thread of its own while start-up goes on, for code that would otherwise
// do it itself a moment later: that code takes the result instead.
#include <QList>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace varnok {

// Makes `make(spec)` for each of `specs` on one thread and offers the results, each once, to
// take(spec) until the object ends; it then joins. `Tag` keeps kinds of work apart; at most one
// object of a kind at a time (a new one replaces what an earlier one offered).
template <typename Tag, typename Spec, typename Result>
class Prefetch {
 public:
  template <typename Make>
  Prefetch(QList<Spec> specs, Make make) {
    const qsizetype count = specs.size();
    results_ = std::async(std::launch::async, [specs, make] {
                 QList<Result> results;
                 for (const Spec& spec : specs) results.append(make(spec));
                 return results;
               }).share();
    const std::lock_guard lock(offer().mutex);
    offer().pending = Pending{std::move(specs), QList<bool>(count, false), results_};
  }

  ~Prefetch() {
    {
      const std::lock_guard lock(offer().mutex);
      offer().pending.reset();
    }
    results_.wait();
  }

  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // The result made for the first spec equal to `spec` not taken yet, waiting for it if need be;
  // none when nothing of the kind is offered for it.
  static std::optional<Result> take(const Spec& spec) {
    std::shared_future<QList<Result>> results;
    qsizetype index = -1;
    {
      const std::lock_guard lock(offer().mutex);
      if (!offer().pending) return std::nullopt;
      Pending& pending = *offer().pending;
      for (qsizetype i = 0; i < pending.specs.size() && index < 0; ++i)
        if (!pending.taken[i] && pending.specs[i] == spec) index = i;
      if (index < 0) return std::nullopt;
      pending.taken[index] = true;
      results = pending.results;
    }
    return results.get()[index];
  }

 private:
  struct Pending {
    QList<Spec> specs;
    QList<bool> taken;
    std::shared_future<QList<Result>> results;
  };
  struct Offer {
    std::mutex mutex;
    std::optional<Pending> pending;
  };
  static Offer& offer() {
    static Offer o;
    return o;
  }

  std::shared_future<QList<Result>> results_;
};

}  // namespace varnok
