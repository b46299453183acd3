#pragma once
// A fake member site on 127.0.0.1 (cpp-httplib): records every request with its headers and
// answers per path with scripted handlers (404 for paths without one). HTTPS with a TestCA.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/test_ca.h"

namespace vo28::testkit {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int remote_port = 0;  // tells connections apart

  std::string Header(const std::string& name) const;  // first value, or empty
  std::vector<std::string> HeaderValues(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class FakeSite {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeSite();                          // plain HTTP
  explicit FakeSite(const TestCA& ca);  // HTTPS with the CA's server certificate
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // Handles `path` for every method. A handler that reaches into another object names that
  // object as its owner; the owner's destructor calls Forget(this), so whichever order a
  // fixture declares the two in, no handler runs into an object that has gone.
  void On(const std::string& path, Handler h, const void* owner = nullptr);
  // Removes the owner's handlers (their paths answer 404 from now on) and waits until no
  // call of them is under way.
  void Forget(const void* owner);
  // A fixed answer.
  void Reply(const std::string& path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {});

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https); `host` replaces 127.0.0.1.
  std::string URL(const std::string& host = "127.0.0.1") const;

  std::vector<RecordedRequest> Requests();
  void ClearRequests();
  // Blocks until `n` requests have arrived (up to 5 s).
  bool WaitForRequests(std::size_t n);

  // Handlers that hold an answer back wait here until Release() or the site ends.
  void HoldUntilReleased();
  void Release();

 private:
  void start();
  std::unique_ptr<httplib::Server> srv_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<RecordedRequest> requests_;
  struct Route {
    Handler handler;
    const void* owner = nullptr;
  };
  std::map<std::string, Route> handlers_;
  std::map<const void*, int> running_;  // calls under way per owner
};

}  // namespace vo28::testkit
