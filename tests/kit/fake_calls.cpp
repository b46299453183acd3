#include "kit/fake_calls.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace vo28::testkit {

namespace {
std::string lower(std::string s) {
  // Casting through unsigned char keeps bytes above 127 from reaching tolower as negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

// Record stored the keys lower-cased, so the name is lowered too: "Content-Type" finds
// "content-type".
bool RecordedCall::HasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

std::string RecordedCall::Header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string RecordedCall::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  // A high per-connection request limit lets one kept-alive client connection carry many requests.
  server_->set_keep_alive_max_count(1000);
  // Idle keep-alive connections end soon, so that a fake stops quickly.
  server_->set_keep_alive_timeout(1);
}

// The thread is joined only once: after the derived destructor's Stop, joinable() is false here.
LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  // A port of 0 or less means binding failed.
  if (port_ <= 0) throw std::runtime_error("loopback fake: cannot bind 127.0.0.1");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Setting this lets the wait loop below end even if listening returns at once instead of
    // running.
    listen_ended_ = true;
  });
  while (!server_->is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::Record(const httplib::Request& req) {
  RecordedCall c;
  c.method = req.method;
  c.path = req.path;
  // The raw query keeps the text exactly as sent after the first '?', while params hold the
  // decoded values.
  if (auto q = req.target.find('?'); q != std::string::npos) c.raw_query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.params) c.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    // These entries describe the connection rather than anything the client sent, so they are left
    // out.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    // The map keeps one value per lower-cased name, so a header sent twice keeps its last value.
    c.headers[lower(k)] = v;
  }
  c.body = req.body;
  std::lock_guard lk(mu_);
  calls_.push_back(std::move(c));
}

void LoopbackServer::Get(const std::string& path, Handler h) {
  server_->Get(path, [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    // Recording comes first, so a call still appears in the list if its handler stalls.
    Record(req);
    h(req, res);
  });
}

void LoopbackServer::Post(const std::string& path, Handler h) {
  server_->Post(path, [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    Record(req);
    h(req, res);
  });
}

// A copy is returned so the caller can go through it after the lock is released.
std::vector<RecordedCall> LoopbackServer::Calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

// Matches the path exactly, without its query.
std::vector<RecordedCall> LoopbackServer::CallsTo(const std::string& path) const {
  std::lock_guard lk(mu_);
  std::vector<RecordedCall> out;
  for (const auto& c : calls_) {
    if (c.path == path) out.push_back(c);
  }
  return out;
}

void LoopbackServer::ClearCalls() {
  std::lock_guard lk(mu_);
  calls_.clear();
}

}  // namespace vo28::testkit
