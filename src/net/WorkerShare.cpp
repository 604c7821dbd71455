#include "net/WorkerShare.h"

namespace vireo {

bool WorkerShare::AtBound(std::uint32_t client, Clock::time_point now) const {
  if (perClientWorkers_ == 0) return false;
  const auto busy = inService_.find(client);
  if (busy == inService_.end() || busy->second < perClientWorkers_) return false;
  const Taken& other = lastTaken_[0].client != client ? lastTaken_[0] : lastTaken_[1];
  return other.when && now - *other.when < kOtherClientAbout;
}

void WorkerShare::Take(std::uint32_t client, Clock::time_point now) {
  ++inService_[client];
  // A client taken again keeps the other one in memory: it is him the window is about.
  if (lastTaken_[0].when && lastTaken_[0].client != client) lastTaken_[1] = lastTaken_[0];
  lastTaken_[0] = {client, now};
}

void WorkerShare::End(std::uint32_t client) {
  const auto busy = inService_.find(client);
  if (--busy->second == 0) inService_.erase(busy);
}

}  // namespace vireo
