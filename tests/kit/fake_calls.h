#pragma once
// A loopback HTTP server on 127.0.0.1 that records every request it receives: the base of the
// fakes of the agent back office, the bot/partner platforms and the AI chat service.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace vo28::testkit {

struct RecordedCall {
  std::string method;
  std::string path;         // without the query
  std::string raw_query;    // as sent, without "?"
  std::multimap<std::string, std::string> params;  // decoded query (and form, for form posts)
  std::map<std::string, std::string> headers;      // header names in lower case
  std::string body;

  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;  // "" when absent
  std::string Param(const std::string& name) const;   // first value, "" when absent
};

class LoopbackServer {
 public:
  LoopbackServer();
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  int Port() const { return port_; }

  std::vector<RecordedCall> Calls() const;
  std::vector<RecordedCall> CallsTo(const std::string& path) const;
  void ClearCalls();

 protected:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Routes that record each request (with its body) before `h` answers it.
  void Get(const std::string& path, Handler h);
  void Post(const std::string& path, Handler h);
  // Starts listening; call at the end of the derived constructor once routes are set.
  void Start();
  // Stops serving and waits for the handlers in flight. A derived fake calls it first in its
  // destructor: its handlers use its members, which are gone before this base's destructor runs.
  void Stop();
  void Record(const httplib::Request& req);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedCall> calls_;
};

}  // namespace vo28::testkit
