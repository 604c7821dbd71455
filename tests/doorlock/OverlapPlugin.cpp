// A plug-in that is not thread-safe on purpose: every call notes how many calls are inside it at
// once, and ReadCard hands back the most it has seen. The host's lock must keep that at one.

#include <atomic>
#include <chrono>
#include <thread>

#include "vireo_doorlock.h"

struct VireoDoorlockDevice {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};

namespace {

void Visit(VireoDoorlockDevice* device) {
  const int now = ++device->inside;
  int most = device->most.load();
  while (now > most && !device->most.compare_exchange_weak(most, now)) {
  }
  // Long enough that calls from other threads arrive while this one is inside.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  --device->inside;
}

}  // namespace

extern "C" {

static VireoDoorlockDevice* VIREO_DOORLOCK_CALL Create() { return new VireoDoorlockDevice; }

static void VIREO_DOORLOCK_CALL Destroy(VireoDoorlockDevice* device) { delete device; }

static void VIREO_DOORLOCK_CALL Visited(VireoDoorlockDevice* device) { Visit(device); }

static int VIREO_DOORLOCK_CALL IssueCard(VireoDoorlockDevice* device, const char*, const char*,
                                         const char*, const char*, const char*, double, double,
                                         double, double, int, int64_t*) {
  Visit(device);
  return 1;
}

static int VIREO_DOORLOCK_CALL ReadCard(VireoDoorlockDevice* device, int64_t* cardNo) {
  Visit(device);
  *cardNo = device->most;
  return 1;
}

static int VIREO_DOORLOCK_CALL EraseCard(VireoDoorlockDevice* device) {
  Visit(device);
  return 1;
}

const VireoDoorlockApi* VIREO_DOORLOCK_CALL VireoDoorlockGetApi(uint32_t) {
  static const VireoDoorlockApi api = {VIREO_DOORLOCK_API_VERSION,
                                       sizeof(VireoDoorlockApi),
                                       &Create,
                                       &Destroy,
                                       &Visited,
                                       &Visited,
                                       &Visited,
                                       &Visited,
                                       &IssueCard,
                                       &ReadCard,
                                       &EraseCard};
  return &api;
}

}  // extern "C"
