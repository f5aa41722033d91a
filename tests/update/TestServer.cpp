/*
 * Serves canned HTTP replies from a background thread that handles one connection at a time. The
 * constructor opens the listening socket and a wake pipe before it starts the thread; the thread
 * polls both, reads a request up to its blank line, records the head, picks a reply and closes the
 * connection. The replies and recorded heads are shared with the test's thread under one mutex,
 * while the stop flag and the request count are atomics. The destructor sets the flag and then
 * writes to the pipe, so that a poll without a time-out returns and the thread can be joined.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace update_test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int boundSocket(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the kernel pick a free port; getsockname reads back which one it chose.
  sockaddr_in address = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind failed");
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return fd;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void sendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE that would end
    // the test program.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

TestServer::TestServer() {
  listener = boundSocket(&listenPort);
  if (listen(listener, 8) != 0 || pipe(wake) != 0) throw std::runtime_error("listen failed");
  thread = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  stopping = true;
  // Nothing reads this byte, so the pipe stays readable and also wakes a poll that starts later,
  // in serve() or in answer().
  [[maybe_unused]] const ssize_t written = write(wake[1], "x", 1);
  thread.join();
  close(listener);
  close(wake[0]);
  close(wake[1]);
}

void TestServer::reply(const Reply& fallback) {
  const std::lock_guard<std::mutex> guard(lock);
  fallbackReply = fallback;
}

void TestServer::reply(const std::string& path, const Reply& pathReply) {
  const std::lock_guard<std::mutex> guard(lock);
  pathReplies.emplace_back(path, pathReply);
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

std::vector<std::string> TestServer::heads() const {
  const std::lock_guard<std::mutex> guard(lock);
  return requestHeads;
}

void TestServer::serve() {
  while (!stopping) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void TestServer::answer(int client) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    char buffer[4096];
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  head.resize(head.find("\r\n\r\n"));
  // Counted before a reply is chosen, so a request that is left hanging counts too.
  ++requestCount;

  Reply chosen;
  {
    const std::lock_guard<std::mutex> guard(lock);
    requestHeads.push_back(head);
    // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which makes the target "/a".
    const size_t start = head.find(' ') + 1;
    const std::string target = head.substr(start, head.find(' ', start) - start);
    chosen = fallbackReply;
    // The loop runs to the end, so the last reply added for a path wins over earlier ones.
    for (const auto& [path, pathReply] : pathReplies) {
      if (path == target) chosen = pathReply;
    }
  }
  if (chosen.hang) {
    // Until the client gives up or the server stops.
    pollfd fds[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
    poll(fds, 2, -1);
    return;
  }
  std::string response = "HTTP/1.1 " + std::to_string(chosen.status) + " " + reason(chosen.status) + "\r\n" +
                         "Content-Type: application/json\r\nConnection: close\r\n" +
                         "Content-Length: " + std::to_string(chosen.body.size()) + "\r\n";
  if (!chosen.location.empty()) response += "Location: " + chosen.location + "\r\n";
  sendAll(client, response + "\r\n" + chosen.body);
}

int closedPort() {
  int port = 0;
  close(boundSocket(&port));
  return port;
}

}  // namespace update_test
