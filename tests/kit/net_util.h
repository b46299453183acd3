#pragma once
// Small socket helpers of the test kit.

#include <string>

namespace vo28::testkit {

// A listening TCP socket on 127.0.0.1 with a free port.
int ListenLoopback(int& port);
// A port that was free a moment ago.
int FreePort();
// Connects to host:port (blocking); -1 on failure.
int ConnectTCP(const std::string& host, int port);
bool WriteAll(int fd, const std::string& data);
// Reads exactly n bytes; false when the peer closed first.
bool ReadExact(int fd, std::string& out, std::size_t n);
// Copies bytes both ways until one side closes; closes neither descriptor.
void Relay(int a, int b);
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeout_ms = 5000);

}  // namespace vo28::testkit
