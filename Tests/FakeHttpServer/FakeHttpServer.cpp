#include "FakeHttpServer/FakeHttpServer.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kivo::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto guard = std::chrono::seconds(30);

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [fieldName, value] : headers) {
    if (equalIgnoringCase(fieldName, name)) return value;
  }
  return std::nullopt;
}

// ---- Gate

struct Gate::State {
  std::mutex mutex;
  bool open = false;
  std::vector<std::function<void()>> waiters;

  // False when the gate is already open (the waiter is not kept).
  bool addWaiter(std::function<void()> waiter) {
    std::lock_guard lock(mutex);
    if (open) return false;
    waiters.push_back(std::move(waiter));
    return true;
  }
};

Gate::Gate() : state_(std::make_shared<State>()) {}

void Gate::open() const {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->open) return;
    state_->open = true;
    waiters.swap(state_->waiters);
  }
  for (auto& waiter : waiters) waiter();
}

bool Gate::isOpen() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

// ---- Reply

Reply Reply::status(int code) {
  Reply reply;
  reply.statusCode = code;
  return reply;
}

Reply Reply::silent() {
  Reply reply;
  reply.answers = false;
  return reply;
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::body(std::string bytes) {
  steps.emplace_back(Send{std::move(bytes)});
  return *this;
}

Reply& Reply::chunk(std::string bytes) {
  chunked = true;
  steps.emplace_back(Send{std::move(bytes)});
  return *this;
}

Reply& Reply::waitFor(Gate gate) {
  steps.emplace_back(Wait{std::move(gate)});
  return *this;
}

Reply& Reply::dropAfter(std::size_t bodyBytes) {
  dropAfterBytes = bodyBytes;
  return *this;
}

// ---- Server

namespace {

struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::size_t index = 0;
  bool closedByClient = false;
  bool closedByServer = false;
  std::shared_ptr<asio::steady_timer> gateTimer;

  void close() {
    closedByServer = true;
    error_code ignored;
    socket.close(ignored);
  }
};

std::string headText(const Reply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.statusCode) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(reply.statusCode))) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    std::size_t length = 0;
    for (const auto& step : reply.steps) {
      if (const auto* send = std::get_if<Reply::Send>(&step)) length += send->bytes.size();
    }
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

std::string hex(std::size_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

}  // namespace

struct FakeHttpServer::Impl {
  asio::io_context io;  // first: destroyed last, after everything that refers to it
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Reply> queue;
  Handler handler;
  std::vector<RecordedRequest> requests;
  std::vector<bool> clientClosed;

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::make_shared<Connection>(std::move(socket))), asio::detached);
    }
  }

  Reply replyFor(const RecordedRequest& request) {
    Handler current;
    {
      std::lock_guard lock(mutex);
      if (!queue.empty()) {
        Reply reply = std::move(queue.front());
        queue.pop_front();
        return reply;
      }
      current = handler;
    }
    if (current) return current(request);
    return Reply::status(404).body("no reply scripted for " + request.method + " " + request.target);
  }

  asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    error_code ec;
    co_await http::async_read(connection->socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;

    const auto& message = parser.get();
    RecordedRequest record;
    record.method = std::string(message.method_string());
    record.target = std::string(message.target());
    for (const auto& field : message) record.headers.emplace_back(field.name_string(), field.value());
    record.body = message.body();
    {
      std::lock_guard lock(mutex);
      connection->index = requests.size();
      requests.push_back(record);
      clientClosed.push_back(false);
    }
    changed.notify_all();

    Reply reply = replyFor(record);
    asio::co_spawn(io, watchForClose(connection), asio::detached);
    if (!reply.answers) co_return;  // the watcher keeps the connection open until the client leaves
    co_await send(connection, reply);
    if (!connection->closedByServer) {
      connection->socket.shutdown(tcp::socket::shutdown_send, ec);
      connection->close();
    }
  }

  // Reads past the request until the client closes (or resets) the connection.
  asio::awaitable<void> watchForClose(std::shared_ptr<Connection> connection) {
    char scratch[4096];
    for (;;) {
      error_code ec;
      co_await connection->socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) continue;
      if (connection->closedByServer) co_return;
      connection->closedByClient = true;
      if (connection->gateTimer) connection->gateTimer->cancel();
      {
        std::lock_guard lock(mutex);
        clientClosed[connection->index] = true;
      }
      changed.notify_all();
      co_return;
    }
  }

  asio::awaitable<bool> write(const std::shared_ptr<Connection>& connection, std::string bytes) {
    error_code ec;
    co_await asio::async_write(connection->socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  asio::awaitable<void> waitFor(const std::shared_ptr<Connection>& connection, const Gate& gate) {
    auto timer = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
    std::weak_ptr<asio::steady_timer> weak = timer;
    const bool waiting = gate.state()->addWaiter([weak] {
      if (auto t = weak.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
    });
    if (!waiting) co_return;
    connection->gateTimer = timer;
    error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    connection->gateTimer.reset();
  }

  asio::awaitable<void> send(std::shared_ptr<Connection> connection, const Reply& reply) {
    if (!co_await write(connection, headText(reply))) co_return;
    std::size_t sent = 0;
    const auto budgetLeft = [&]() -> std::size_t {
      return reply.dropAfterBytes ? *reply.dropAfterBytes - std::min(sent, *reply.dropAfterBytes) : SIZE_MAX;
    };
    if (budgetLeft() == 0) co_return connection->close();
    for (const auto& step : reply.steps) {
      if (connection->closedByClient || connection->closedByServer) co_return;
      if (const auto* wait = std::get_if<Reply::Wait>(&step)) {
        co_await waitFor(connection, wait->gate);
        continue;
      }
      const std::string& bytes = std::get<Reply::Send>(step).bytes;
      if (bytes.empty()) continue;  // an empty chunk would end a chunked body
      const std::size_t count = std::min(bytes.size(), budgetLeft());
      std::string out;
      if (reply.chunked) out = hex(bytes.size()) + "\r\n";
      out.append(bytes, 0, count);
      if (reply.chunked && count == bytes.size()) out += "\r\n";
      if (!co_await write(connection, std::move(out))) co_return;
      sent += count;
      if (budgetLeft() == 0) co_return connection->close();
    }
    if (reply.chunked) co_await write(connection, "0\r\n\r\n");
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void FakeHttpServer::enqueue(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(reply));
}

void FakeHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeHttpServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

bool FakeHttpServer::waitForRequests(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, guard, [&] { return impl_->requests.size() >= count; });
}

bool FakeHttpServer::waitForClientClose(std::size_t index) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, guard,
                                 [&] { return index < impl_->clientClosed.size() && impl_->clientClosed[index]; });
}

}  // namespace kivo::test
