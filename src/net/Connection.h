#pragma once

#include <string>
#include <string_view>

#include "request/RequestContext.h"

namespace vireo {

// One accepted connection as a handler sees it: the place its one reply goes.
class Connection {
 public:
  virtual ~Connection() = default;
  // Writes all bytes; throws on a network error.
  virtual void Write(std::string_view bytes) = 0;
};

// Sends `gbkReply` as UTF-8 followed by one zero byte, in one write. A failed write is
// ignored: the peer may have gone, and the handler goes on as if it had succeeded.
void WriteReply(Connection& connection, std::string_view gbkReply) noexcept;

// Handles the one request of one connection; made anew for every connection by a factory.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // `text` is the decoded request (empty when it was malformed), `context` what else the
  // request brought: the handler hands it to whatever serves the request for its client.
  // Sends at most one reply through WriteReply. May throw: the listener then logs the error's
  // text (GBK, or plain ASCII) with the client and closes the connection, without a reply
  // unless one was sent.
  virtual void HandleMessage(Connection& connection, const RequestContext& context,
                             const std::u16string& text) = 0;
};

}  // namespace vireo
