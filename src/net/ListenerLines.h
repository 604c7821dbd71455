#pragma once

// The listener's own log lines (GBK), one function each, so that what a hotel's IT reads is in one
// place and each line can be checked without a network. `count` is the number of events a line
// stands for when a flood must not multiply it (LogLimiter): it ends the line from two on.

#include <chrono>
#include <cstddef>
#include <string>

namespace vireo {

// More connections open at once than MaxConnections.
std::string OverCapLine(std::size_t maxConnections, std::size_t count);
// One client with more connections open than MaxConnectionsPerClient.
std::string OverClientCapLine(const std::string& peer, std::size_t maxPerClient, std::size_t count);
// No whole request within the time limit after the connection was accepted.
std::string RequestTimedOutLine(const std::string& peer, std::chrono::seconds limit,
                                std::size_t count);
// The reply not all taken by the client within the time limit after its writing began.
std::string ReplyTimedOutLine(const std::string& peer, std::chrono::seconds limit);
// One client with more whole requests waiting for a worker than MaxQueuedPerClient.
std::string OverQueueLine(const std::string& peer, std::size_t maxQueued, std::size_t count);
// A client that reset its connection while its request waited for a worker.
std::string GoneBeforeServedLine(const std::string& peer, std::size_t count);
// The handler factory failed for a connection, with the error's text; its count is added to it.
std::string NoHandlerLine(const std::string& peer, const std::string& reason);
// A handler ended in an error, with the error's text.
std::string FailedRequestLine(const std::string& peer, const std::string& reason);

}  // namespace vireo
