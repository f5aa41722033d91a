// A small HTTP/1.1 server on 127.0.0.1 for the update-check tests, on its own thread: one connection at a
// time, each answered by the current reply and then closed, or held open without an answer.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

struct Reply {
  int status = 200;
  std::string body;
  std::string location;  // a Location header when not empty
  bool hang = false;     // read the request, never answer
};

inline Reply answer(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
inline Reply redirect(std::string location) {
  Reply r;
  r.status = 302;
  r.location = std::move(location);
  return r;
}
inline Reply silence() {
  Reply r;
  r.hang = true;
  return r;
}

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Replies for the given path (the request target); every other path gets fallback.
  void reply(const Reply& fallback);
  void reply(const std::string& path, const Reply& reply);

  std::string url(const std::string& path = "/version.json") const;
  int port() const { return listenPort; }
  int requests() const { return requestCount.load(); }
  // The head (request line and headers) of every request so far.
  std::vector<std::string> heads() const;

 private:
  void serve();
  void answer(int client);

  int listener = -1;
  int wake[2] = {-1, -1};
  int listenPort = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requestCount{0};
  mutable std::mutex lock;
  Reply fallbackReply;
  std::vector<std::pair<std::string, Reply>> pathReplies;
  std::vector<std::string> requestHeads;
  std::thread thread;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed again).
int closedPort();

}  // namespace update_test
