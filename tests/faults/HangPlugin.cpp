// A door-lock plug-in whose calls can be made to hang: each passes through a HeldDoor, which the
// test holds and lets go through the exported VireoTestHeldDoor. Otherwise every call succeeds,
// and IssueCard and ReadCard give the card number 1000.

#include "HeldDoor.h"
#include "vireo_doorlock.h"

struct VireoDoorlockDevice {};

namespace {

vireo::test::HeldDoor door;

}  // namespace

extern "C" {

VIREO_DOORLOCK_EXPORT vireo::test::HeldDoor* VireoTestHeldDoor() { return &door; }

static VireoDoorlockDevice* VIREO_DOORLOCK_CALL Create() { return new VireoDoorlockDevice; }

static void VIREO_DOORLOCK_CALL Destroy(VireoDoorlockDevice* device) { delete device; }

static void VIREO_DOORLOCK_CALL Other(VireoDoorlockDevice*) { door.Pass("Other"); }

static int VIREO_DOORLOCK_CALL IssueCard(VireoDoorlockDevice*, const char*, const char*,
                                         const char*, const char*, const char*, double, double,
                                         double, double, int, int64_t* cardNo) {
  door.Pass("IssueCard");
  *cardNo = 1000;
  return 1;
}

static int VIREO_DOORLOCK_CALL ReadCard(VireoDoorlockDevice*, int64_t* cardNo) {
  door.Pass("ReadCard");
  *cardNo = 1000;
  return 1;
}

static int VIREO_DOORLOCK_CALL EraseCard(VireoDoorlockDevice*) {
  door.Pass("EraseCard");
  return 1;
}

const VireoDoorlockApi* VIREO_DOORLOCK_CALL VireoDoorlockGetApi(uint32_t) {
  static const VireoDoorlockApi api = {VIREO_DOORLOCK_API_VERSION,
                                       sizeof(VireoDoorlockApi),
                                       &Create,
                                       &Destroy,
                                       &Other,
                                       &Other,
                                       &Other,
                                       &Other,
                                       &IssueCard,
                                       &ReadCard,
                                       &EraseCard};
  return &api;
}

}  // extern "C"
