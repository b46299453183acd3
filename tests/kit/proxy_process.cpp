/*
 * Starts a real proxy program as a child process for one test and stops it when the object goes
 * away. Each factory takes a port from FreePort and builds the command line, and Tinyproxy first
 * writes a config file into the work directory. spawn forks, sends the child's stdout and stderr
 * to /dev/null, execs the program, and then WaitForPort decides the ready flag. The destructor
 * sends SIGTERM and reaps the child. A move sets the source's pid to -1, so only the new object
 * does the kill and wait.
 */
#include "kit/proxy_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "kit/net_util.h"

namespace vo28::testkit {

void ProxyProcess::spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The char pointers point into the caller's strings, so argv must stay alive until execvp has
  // run; execvp needs the nullptr at the end.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // ready_ stays false when fork failed or the port never opened, and Running() checks both
  // conditions.
  ready_ = pid_ > 0 && WaitForPort(port_);
}

ProxyProcess ProxyProcess::Microsocks(const std::string& user, const std::string& password) {
  ProxyProcess p;
  p.port_ = FreePort();
  std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(p.port_)};
  if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
  p.spawn(argv);
  return p;
}

ProxyProcess ProxyProcess::Tinyproxy(const std::string& work_dir, const std::string& user,
                                     const std::string& password) {
  ProxyProcess p;
  p.port_ = FreePort();
  std::string conf = work_dir + "/tinyproxy.conf";
  std::ofstream f(conf);
  f << "Port " << p.port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\n"
    << "Allow 127.0.0.1\nDisableViaHeader Yes\nConnectPort 0\nLogLevel Critical\n"
    << "PidFile \"" << work_dir << "/tinyproxy.pid\"\n";
  // An empty user writes no BasicAuth line, so the proxy asks for no credentials.
  if (!user.empty()) f << "BasicAuth " << user << " " << password << "\n";
  f.close();
  p.spawn({"tinyproxy", "-d", "-c", conf});
  return p;
}

ProxyProcess::ProxyProcess(ProxyProcess&& o) noexcept : pid_(o.pid_), port_(o.port_), ready_(o.ready_) {
  o.pid_ = -1;
}

ProxyProcess::~ProxyProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

}  // namespace vo28::testkit
