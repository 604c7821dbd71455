#include "net/Connection.h"
#include "text/Text.h"

namespace vireo {

void WriteReply(Connection& connection, std::string_view gbkReply) noexcept {
  try {
    std::string bytes = Utf8FromGbk(gbkReply);
    bytes.push_back('\0');
    connection.Write(bytes);
  } catch (...) {
    // The peer may have gone; the handler carries on as if the reply had been sent.
  }
}

}  // namespace vireo
