/* A plug-in with one fault, chosen by the REFUSE_* macro it is built with; the host must refuse
 * each of them. Plain C, so that the interface's header is checked as C too. */

#include <stddef.h>

#include "vireo_doorlock.h"

static VireoDoorlockDevice* VIREO_DOORLOCK_CALL Create(void) {
#ifdef REFUSE_NO_DEVICE
  return NULL;
#else
  static int device;
  return (VireoDoorlockDevice*)&device;
#endif
}

static void VIREO_DOORLOCK_CALL Nothing(VireoDoorlockDevice* device) { (void)device; }

#ifdef REFUSE_NULL_ENTRY
#define ISSUE_CARD NULL
#else
#define ISSUE_CARD IssueCard
static int VIREO_DOORLOCK_CALL IssueCard(VireoDoorlockDevice* device, const char* registerId,
                                         const char* buildingCode, const char* floorCode,
                                         const char* roomNo, const char* guestName, double start,
                                         double start2, double end, double end2, int isCopy,
                                         int64_t* cardNo) {
  (void)device, (void)registerId, (void)buildingCode, (void)floorCode, (void)roomNo;
  (void)guestName, (void)start, (void)start2, (void)end, (void)end2, (void)isCopy, (void)cardNo;
  return 1;
}
#endif

static int VIREO_DOORLOCK_CALL ReadCard(VireoDoorlockDevice* device, int64_t* cardNo) {
  (void)device, (void)cardNo;
  return 1;
}

static int VIREO_DOORLOCK_CALL EraseCard(VireoDoorlockDevice* device) {
  (void)device;
  return 1;
}

#ifdef REFUSE_OTHER_VERSION
#define TABLE_VERSION (VIREO_DOORLOCK_API_VERSION + 1u)
#else
#define TABLE_VERSION VIREO_DOORLOCK_API_VERSION
#endif

#ifdef REFUSE_SHORT_TABLE
#define TABLE_SIZE ((uint32_t)offsetof(VireoDoorlockApi, EraseCard))
#else
#define TABLE_SIZE ((uint32_t)sizeof(VireoDoorlockApi))
#endif

static const VireoDoorlockApi table = {TABLE_VERSION, TABLE_SIZE, Create,   Nothing,
                                       Nothing,       Nothing,    Nothing,  Nothing,
                                       ISSUE_CARD,    ReadCard,   EraseCard};

#ifdef REFUSE_NO_ENTRY
/* Exported under another name than the host looks for. */
VIREO_DOORLOCK_EXPORT const VireoDoorlockApi* VIREO_DOORLOCK_CALL GetDoorlockApi(uint32_t v) {
  (void)v;
  return &table;
}
#else
const VireoDoorlockApi* VIREO_DOORLOCK_CALL VireoDoorlockGetApi(uint32_t hostVersion) {
#ifdef REFUSE_NO_TABLE
  /* Serves a version that no host asks for. */
  return hostVersion == 0 ? &table : NULL;
#else
  (void)hostVersion;
  return &table;
#endif
}
#endif
