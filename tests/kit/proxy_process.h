#pragma once
// Runs a real proxy program (microsocks, tinyproxy) for one test on a free port, and stops it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vo28::testkit {

class ProxyProcess {
 public:
  // microsocks on 127.0.0.1 with user name and password (none when user is empty).
  static ProxyProcess Microsocks(const std::string& user = "", const std::string& password = "");
  // tinyproxy on 127.0.0.1 in the foreground, with a basic-auth pair when user is given.
  static ProxyProcess Tinyproxy(const std::string& work_dir, const std::string& user = "",
                                const std::string& password = "");

  ProxyProcess(ProxyProcess&& o) noexcept;
  ~ProxyProcess();
  int Port() const { return port_; }
  bool Running() const { return pid_ > 0 && ready_; }

 private:
  ProxyProcess() = default;
  void spawn(const std::vector<std::string>& argv);
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace vo28::testkit
