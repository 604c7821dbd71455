#pragma once

// Who may connect to the listener and how many connections each may hold: the address rules of
// the settings (ListenAddress, AllowedClients) read from their text, and the caps on open
// connections. Knows nothing of sockets; the listener asks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/ListenerError.h"

namespace vireo {

// The IPv4 address to bind (ListenAddress), dotted, control characters around it ignored, as a
// number in host order. Throws ListenerError naming the value when it is not one.
std::uint32_t ParseListenAddress(const std::string& value);

// How the lines of protected mode name the setting that is missing and say how to add it. Where
// the setting is kept (which file, which section) is the program's knowledge, not the listener's:
// the program supplies these words.
struct ProtectedModeWording {
  // Why protected mode is in force ("Option.ini 中没有 AllowedClients"), GBK; it leads the start
  // line and follows a refusal's "拒绝来自 … 的连接：". Empty: words that name no file.
  std::string unset;
  // GBK: the end of the line of a refusal from `address` (dotted), saying how to let it in.
  // Empty: the line ends with the rule.
  std::function<std::string(const std::string& address)> howToAllow;
};

// Who may connect, from the AllowedClients setting: absent, only this machine and the private
// networks (protected mode: nobody has said who may connect, so the server does not face the
// internet by accident); blank, everyone; otherwise the IPv4 addresses and CIDR ranges listed.
class ClientFilter {
 public:
  // Throws ListenerError naming an entry of the list that is not an IPv4 address or range.
  explicit ClientFilter(const std::optional<std::string>& allowedClients,
                        ProtectedModeWording wording = {});

  // Protected mode lets in loopback (127/8), the private ranges (10/8, 172.16/12, 192.168/16)
  // and link-local (169.254/16); for IPv6 text, ::1, fc00::/7 and fe80::/10. An IPv4-mapped IPv6
  // address counts as its IPv4 form; other IPv6 addresses never match a list, which holds only
  // IPv4. False for text that is no address.
  bool Allows(std::string_view address) const;
  bool AllowsV4(std::uint32_t address) const;
  // GBK: the line of the start-up log and the main window that says which rule is in force.
  std::string Describe() const;
  // GBK: the log line for a connection refused from `address` (dotted).
  std::string RefusalLine(const std::string& address) const;

 private:
  struct Range {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;
  };
  // The reason of protected mode in the program's words, or the listener's own.
  std::string Unset() const;

  std::optional<std::string> setting_;  // trimmed
  std::vector<Range> ranges_;           // empty with a setting: everyone
  ProtectedModeWording wording_;
};

// The caps on connections open at once, in all (MaxConnections) and from one client address
// (MaxConnectionsPerClient); zero is no cap. Counts the connections let in by address. The
// caller serialises the calls.
class ConnectionCaps {
 public:
  enum class Admission { kAdmitted, kOverCap, kOverClientCap };

  ConnectionCaps() = default;
  ConnectionCaps(std::size_t maxConnections, std::size_t maxPerClient)
      : maxConnections_(maxConnections), maxPerClient_(maxPerClient) {}

  // A connection from `client` while `open` are open in all: counted when admitted. Over both
  // caps, the cap in all is the one named.
  Admission Admit(std::uint32_t client, std::size_t open);
  // A connection admitted from `client` has gone: room for one more from it.
  void Leave(std::uint32_t client);
  // Connections admitted from `client` and not yet gone.
  std::size_t OpenFrom(std::uint32_t client) const;

 private:
  std::size_t maxConnections_ = 0;
  std::size_t maxPerClient_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> perClient_;  // none at zero
};

}  // namespace vireo
