// Winsock is usable between WSAStartup() and WSACleanup(); the platform
// holds one session for its whole life.
#pragma once

#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

class WinsockSession {
 public:
  // When the start fails every later socket call fails with
  // WSANOTINITIALISED, which the status table reports as an error.
  WinsockSession() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) ::WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

 private:
  bool started_ = false;
};

}  // namespace vexlo::windows
