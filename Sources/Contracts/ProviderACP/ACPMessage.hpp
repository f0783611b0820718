#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "Platform/Json/JsonError.hpp"
#include "ProviderACP/ACPError.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::provider_acp {

// JSON text that holds no JSON-RPC message: a value other than an object (a batch included), a
// "jsonrpc" other than the text "2.0", an id that is an object, an array or a Boolean, a "method"
// that is no text, or neither "id" nor "method". `id` is the one to answer with: the message's own
// when it is a valid id (text, number or null), else null.
class ACPInvalidMessageError : public platform::json::JsonError {
 public:
  ACPInvalidMessageError(const platform::json::JsonError& reason, JSONValue id)
      : JsonError(reason), id_(std::move(id)) {}
  const JSONValue& id() const noexcept { return id_; }

 private:
  JSONValue id_;
};

// One JSON-RPC 2.0 message: a request, a response, an error reply or a notification. An id is any
// JSONValue; a JSON null id is the null value, not an absent id. Ids this system issues for its own
// requests are integers. Two messages are equal when they are the same case with equal fields.
class ACPMessage {
 public:
  struct Request {
    JSONValue id;
    std::string method;
    std::optional<JSONValue> params{};
    friend bool operator==(const Request&, const Request&) = default;
  };
  struct Response {
    JSONValue id;
    std::optional<JSONValue> result{};
    friend bool operator==(const Response&, const Response&) = default;
  };
  struct Error {
    JSONValue id;
    ACPError error;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct Notification {
    std::string method;
    std::optional<JSONValue> params{};
    friend bool operator==(const Notification&, const Notification&) = default;
  };

  ACPMessage(Request request) : value_(std::move(request)) {}
  ACPMessage(Response response) : value_(std::move(response)) {}
  ACPMessage(Error error) : value_(std::move(error)) {}
  ACPMessage(Notification notification) : value_(std::move(notification)) {}

  static ACPMessage request(JSONValue id, std::string method, std::optional<JSONValue> params = std::nullopt) {
    return Request{std::move(id), std::move(method), std::move(params)};
  }
  static ACPMessage response(JSONValue id, std::optional<JSONValue> result = std::nullopt) {
    return Response{std::move(id), std::move(result)};
  }
  static ACPMessage error(JSONValue id, ACPError error) { return Error{std::move(id), std::move(error)}; }
  static ACPMessage notification(std::string method, std::optional<JSONValue> params = std::nullopt) {
    return Notification{std::move(method), std::move(params)};
  }

  // Builders from any value with a JSON coding (converted with JSONValue::encoding, which fails
  // with JsonError for a value without a JSON form). Defined in "ProviderACP/JSONValueCoding.hpp".
  template <class T>
  static ACPMessage makeRequest(std::int64_t id, std::string method, const T& params);
  template <class T>
  static ACPMessage makeResponse(JSONValue id, const T& result);
  template <class T>
  static ACPMessage makeNotification(std::string method, const T& params);

  const Request* asRequest() const noexcept { return std::get_if<Request>(&value_); }
  const Response* asResponse() const noexcept { return std::get_if<Response>(&value_); }
  const Error* asError() const noexcept { return std::get_if<Error>(&value_); }
  const Notification* asNotification() const noexcept { return std::get_if<Notification>(&value_); }

  // The id of a request, response or error; none for a notification.
  std::optional<JSONValue> id() const;
  // The method of a request or notification; none otherwise.
  std::optional<std::string> method() const;

  // The message as one compact JSON object, beginning with "jsonrpc": "2.0"; optional fields are
  // written only when present, a request's and an error's id always (null included). Contains no
  // raw line feed. Fails with JsonError for a non-finite number.
  std::string encoded() const;

  // Reads one message from the text of one JSON object (depth-limited). Text that is not JSON fails
  // with the reader's JsonError; JSON that is no message fails with ACPInvalidMessageError, whose
  // message is "不支持的 JSON-RPC 版本：" followed by a "jsonrpc" text other than "2.0",
  // "消息必须携带 id（request/response）或 method（request/notification）" when neither "id" nor
  // "method" is present, or the reader's own. With "id" and "method" it is a request; with "id"
  // only an error when "error" reads as an ACPError, else a response (result present when the key
  // is, null included); with "method" only a notification.
  static ACPMessage decoded(std::string_view bytes);

  friend bool operator==(const ACPMessage&, const ACPMessage&) = default;

 private:
  std::variant<Request, Response, Error, Notification> value_;
};

}  // namespace kivo::provider_acp
