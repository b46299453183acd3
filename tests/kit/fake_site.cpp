/*
 * Routes every method and path to one catch-all handler. That handler records the request, looks
 * up the handler for the exact path under mu_, and counts the calls running for each owner so that
 * Forget can wait for them. One condition variable serves three waits: Forget on running_,
 * WaitForRequests on requests_, and HoldUntilReleased on released_. Construction binds and starts
 * listening in start(). Destruction releases any held handlers before stopping the server.
 */
#include "kit/fake_site.h"

#include <strings.h>

#include <chrono>

namespace vo28::testkit {

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Names are compared without regard to case, and the first match in arrival order wins.
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

// Gives every value in arrival order, for a header the client sent more than once.
std::vector<std::string> RecordedRequest::HeaderValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) out.push_back(v);
  }
  return out;
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& kv : headers) {
    if (strcasecmp(kv.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

FakeSite::FakeSite() : srv_(std::make_unique<httplib::Server>()) { start(); }

FakeSite::FakeSite(const TestCA& ca)
    : srv_(std::make_unique<httplib::SSLServer>(ca.ServerCert(), ca.ServerKey())), tls_(true) {
  start();
}

void FakeSite::start() {
  // Enough workers for many kept-alive connections at once.
  srv_->new_task_queue = [] { return new httplib::ThreadPool(256); };
  srv_->set_keep_alive_max_count(100000);
  srv_->set_tcp_nodelay(true);
  srv_->set_keep_alive_timeout(1);  // lets the site end soon after its last request
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.body = req.body;
    // Tests compare remote ports to tell whether two requests shared one connection.
    r.remote_port = req.remote_port;
    for (const auto& [k, v] : req.headers) {
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    Handler h;
    const void* owner = nullptr;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(r));
      // Paths are matched exactly, without the query.
      auto it = handlers_.find(req.path);
      if (it != handlers_.end()) {
        h = it->second.handler;
        owner = it->second.owner;
        // The count goes up under the same lock as the lookup. A Forget that has removed this
        // owner's routes therefore either prevents the call or waits for it.
        if (owner) ++running_[owner];
      }
    }
    // Wakes any WaitForRequests waiter, because a request was just added.
    cv_.notify_all();
    // The owner's Forget waits for this call to end.
    struct Running {
      FakeSite& site;
      const void* owner;
      ~Running() {
        if (!owner) return;
        {
          std::lock_guard lock(site.mu_);
          // The entry is erased at zero, because Forget waits for the owner to be absent from
          // running_.
          if (--site.running_[owner] == 0) site.running_.erase(owner);
        }
        site.cv_.notify_all();
      }
    } running{*this, owner};
    if (h) {
      h(req, res);
    } else {
      res.status = 404;
      res.set_content("not found", "text/plain");
    }
  };
  // The ".*" pattern sends every path to the one handler.
  srv_->Get(".*", handle);
  srv_->Post(".*", handle);
  srv_->Put(".*", handle);
  srv_->Delete(".*", handle);
  srv_->Patch(".*", handle);
  srv_->Options(".*", handle);
  port_ = srv_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSite::~FakeSite() {
  // Release comes first, so a handler parked in HoldUntilReleased returns instead of waiting out
  // its 20 s. Otherwise that wait would delay the join.
  Release();
  srv_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeSite::On(const std::string& path, Handler h, const void* owner) {
  std::lock_guard lock(mu_);
  // A second On for the same path replaces the first route, owner included.
  handlers_[path] = Route{std::move(h), owner};
}

void FakeSite::Forget(const void* owner) {
  std::unique_lock lock(mu_);
  // Removing the routes first stops new calls from starting; the wait then covers only calls
  // already counted. A null owner returns at once, because null is never counted.
  std::erase_if(handlers_, [owner](const auto& kv) { return kv.second.owner == owner; });
  cv_.wait(lock, [&] { return running_.count(owner) == 0; });
}

void FakeSite::Reply(const std::string& path, int status, std::string body,
                     std::vector<std::pair<std::string, std::string>> headers) {
  // The values are captured by copy, so every call gets the same answer.
  On(path, [status, body, headers](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    for (const auto& [k, v] : headers) res.set_header(k, v);
    res.body = body;
    // JSON is the default when the headers did not set a Content-Type.
    if (!res.has_header("Content-Type")) res.set_header("Content-Type", "application/json");
  });
}

std::string FakeSite::URL(const std::string& host) const {
  // Only the host name changes; the scheme and port stay the site's own.
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeSite::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeSite::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

bool FakeSite::WaitForRequests(std::size_t n) {
  std::unique_lock lock(mu_);
  // Returns false if fewer than n requests have arrived after 5 s.
  return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= n; });
}

void FakeSite::HoldUntilReleased() {
  std::unique_lock lock(mu_);
  // Returns after 20 s even without Release. released_ is never reset, so after Release every
  // later hold returns at once.
  cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
}

void FakeSite::Release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

}  // namespace vo28::testkit
