// One command call from the page: its name, its payload, the calling window and the resolver
// through which it is answered exactly once.
#pragma once

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tavro::surface {

// Values keep their members in the order they were written or received.
using Json = nlohmann::ordered_json;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Answers the call with a value. Later answers are ignored.
  void resolve(Json value) { answer(true, std::move(value)); }
  // Answers the call with a failure value (for application commands always one text).
  void reject(Json error) { answer(false, std::move(error)); }
  bool answered() const { return done_.load(); }

 protected:
  virtual void deliver(bool ok, Json value) = 0;

 private:
  void answer(bool ok, Json value) {
    if (done_.exchange(true)) return;
    deliver(ok, std::move(value));
  }
  std::atomic<bool> done_{false};
};

struct CommandCall {
  std::string name;
  Json payload = Json::object();       // the named arguments
  std::optional<std::string> bytes;    // set when the page sent a raw byte payload instead
  std::optional<std::string> window;   // label of the calling window
  std::shared_ptr<Resolver> resolver;
};

// A command body's failure: the text reaches the page unchanged.
using CommandError = base::NamedError<struct CommandErrorTag>;

}  // namespace tavro::surface
