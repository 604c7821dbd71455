// A plug-in that is not thread-safe on purpose: every call notes how many calls are inside it at
// once, and ReadCard hands back the most it has seen. The host's lock must keep that at one.

#include "OverlapCounter.h"
#include "vireo_doorlock.h"

struct VireoDoorlockDevice {
  vireo::test::OverlapCounter calls;
};

extern "C" {

static VireoDoorlockDevice* VIREO_DOORLOCK_CALL Create() { return new VireoDoorlockDevice; }

static void VIREO_DOORLOCK_CALL Destroy(VireoDoorlockDevice* device) { delete device; }

static void VIREO_DOORLOCK_CALL Visited(VireoDoorlockDevice* device) { device->calls.Visit(); }

static int VIREO_DOORLOCK_CALL IssueCard(VireoDoorlockDevice* device, const char*, const char*,
                                         const char*, const char*, const char*, double, double,
                                         double, double, int, int64_t*) {
  device->calls.Visit();
  return 1;
}

static int VIREO_DOORLOCK_CALL ReadCard(VireoDoorlockDevice* device, int64_t* cardNo) {
  device->calls.Visit();
  *cardNo = device->calls.Most();
  return 1;
}

static int VIREO_DOORLOCK_CALL EraseCard(VireoDoorlockDevice* device) {
  device->calls.Visit();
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
