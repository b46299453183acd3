#pragma once
// Errors are values: every operation returns its result together with an Error.
// An Error carries a message (usually Chinese, with the cause's text folded in),
// an optional cause and an optional typed detail that callers can look for anywhere
// in the chain (for example the site-block error of the HTTP layer).

#include <memory>
#include <string>
#include <utility>

namespace vo28 {

// Base of typed error details. Derive from it and find it with Error::As<T>().
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;  // no error

  static Error New(std::string message);
  // A new error whose message is `message` and whose cause is `cause`
  // (the message should already carry the cause's text where callers show it).
  static Error Wrap(std::string message, const Error& cause);
  // An error with a typed detail.
  static Error Typed(std::string message, std::shared_ptr<const ErrorDetail> detail);
  // An error with a typed detail that also keeps `cause` (and its details) in its chain.
  static Error Typed(std::string message, std::shared_ptr<const ErrorDetail> detail,
                     const Error& cause);

  explicit operator bool() const { return static_cast<bool>(state_); }
  bool ok() const { return !state_; }

  // The message, or "<nil>" for no error (as %v prints an absent value).
  const std::string& message() const;
  // The directly wrapped cause (no error when none).
  Error cause() const;

  // The first detail of type T in this error or its causes, or nullptr.
  template <class T>
  const T* As() const {
    for (auto s = state_; s; s = s->cause) {
      if (auto* d = dynamic_cast<const T*>(s->detail.get())) return d;
    }
    return nullptr;
  }

  // True when this error or one of its causes is the same error value as `target`.
  bool Is(const Error& target) const;

 private:
  struct State {
    std::string message;
    std::shared_ptr<const State> cause;
    std::shared_ptr<const ErrorDetail> detail;
  };
  explicit Error(std::shared_ptr<const State> s) : state_(std::move(s)) {}
  std::shared_ptr<const State> state_;
};

// A value together with an error, as every fallible operation returns it.
template <class T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  Result(Error e) : err(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}

  bool ok() const { return !err; }
};

}  // namespace vo28
