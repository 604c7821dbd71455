#pragma once

// What a request brings besides its text, as one value: the front end that received it fills it
// in and hands it to the handler, which hands it on to whatever serves the request (the
// activity list's notes, the device's turns, the record store's queue). Nothing about a request
// travels beside it, in a thread's state or through the connection.

#include <chrono>
#include <cstdint>
#include <string>

namespace vireo {

struct ActivityRow;  // net/Activity.h

struct RequestContext {
  // The client's IPv4 address, dotted; empty for a caller without a client (the window's Test
  // command, start-up, a test).
  std::string client;
  // The key by which what the desks share (a device, the record store) takes its callers in
  // turn: the client's address as a number. 0 for every caller without a client, who thus
  // count as one client among themselves.
  std::uint32_t clientKey = 0;
  // When the request was whole.
  std::chrono::system_clock::time_point arrival{};
  // The name of the API key an HTTP request came with; empty for a request of the XML port.
  std::string apiKeyName;
  // The activity list's row of this request, where the list keeps one (WithActivity fills it
  // in); null otherwise.
  ActivityRow* activity = nullptr;
};

// The context of a caller without a client.
inline const RequestContext& NoClient() {
  static const RequestContext none;
  return none;
}

}  // namespace vireo
