/*
 * Each Error is a shared, immutable State node. Wrap and the second Typed point the new node at
 * the cause's node, which forms the chain that Is and As walk.
 */
#include "core/error.h"

namespace vo28 {

Error Error::New(std::string message) {
  auto s = std::make_shared<State>();
  s->message = std::move(message);
  return Error(std::move(s));
}

Error Error::Wrap(std::string message, const Error& cause) {
  auto s = std::make_shared<State>();
  s->message = std::move(message);
  s->cause = cause.state_;
  return Error(std::move(s));
}

Error Error::Typed(std::string message, std::shared_ptr<const ErrorDetail> detail) {
  auto s = std::make_shared<State>();
  s->message = std::move(message);
  s->detail = std::move(detail);
  return Error(std::move(s));
}

Error Error::Typed(std::string message, std::shared_ptr<const ErrorDetail> detail,
                   const Error& cause) {
  auto s = std::make_shared<State>();
  s->message = std::move(message);
  s->detail = std::move(detail);
  s->cause = cause.state_;
  return Error(std::move(s));
}

const std::string& Error::message() const {
  static const std::string nil = "<nil>";
  return state_ ? state_->message : nil;
}

Error Error::cause() const { return state_ ? Error(state_->cause) : Error(); }

// Matching is by identity, not text: two errors from New with the same message never match, while
// a wrapping error matches every node it wraps. A nil target matches only no error.
bool Error::Is(const Error& target) const {
  if (!target.state_) return !state_;
  for (auto s = state_; s; s = s->cause) {
    if (s == target.state_) return true;
  }
  return false;
}

}  // namespace vo28
