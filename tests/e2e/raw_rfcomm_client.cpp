// The least a program can do to print over RFCOMM, as the yardstick of the
// tool's own cost on the VM's stack: connect, write the file and the status
// request, wait for one byte, close. Nothing of the tool's code is used.
//
//   raw_rfcomm_client LOCAL REMOTE CHANNEL FILE
//
// Prints {"bytes":N,"ok":true,"status":S} (no "status" when none came within
// 5 s) or {"error":"...","ok":false}; exits 0 either way.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct RfcommAddress {
  sa_family_t family = AF_BLUETOOTH;
  std::uint8_t address[6] = {};  // the text's last pair first
  std::uint8_t channel = 0;
};

bool parseAddress(const char* text, std::uint8_t (&into)[6]) {
  unsigned parts[6];
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                  &parts[5]) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) into[i] = static_cast<std::uint8_t>(parts[5 - i]);
  return true;
}

int finish(const std::string& error) {
  std::printf("{\"error\":\"%s\",\"ok\":false}\n", error.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return finish("usage: raw_rfcomm_client LOCAL REMOTE CHANNEL FILE");
  RfcommAddress local;
  RfcommAddress remote;
  if (!parseAddress(argv[1], local.address) || !parseAddress(argv[2], remote.address)) return finish("address");
  remote.channel = static_cast<std::uint8_t>(std::atoi(argv[3]));
  std::ifstream file(argv[4], std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  data.insert(data.end(), {0x10, 0x04, 0x01});

  const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, 3 /* RFCOMM */);
  if (fd < 0) return finish(std::strerror(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return finish(error);
  }
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = std::strerror(errno);
      ::close(fd);
      return finish(error);
    }
    sent += static_cast<std::size_t>(n);
  }
  pollfd in{fd, POLLIN, 0};
  std::uint8_t status = 0;
  const bool answered = ::poll(&in, 1, 5000) == 1 && ::recv(fd, &status, 1, 0) == 1;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  if (answered) {
    std::printf("{\"bytes\":%zu,\"ok\":true,\"status\":%u}\n", data.size() - 3, static_cast<unsigned>(status));
  } else {
    std::printf("{\"bytes\":%zu,\"ok\":true}\n", data.size() - 3);
  }
  return 0;
}
