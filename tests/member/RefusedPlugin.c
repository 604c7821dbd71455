/* A plug-in with one fault, chosen by the REFUSE_* macro it is built with; the host must refuse
 * each of them. Built with EMPTY_RESERVED it has no fault: Reserved may be left empty. Plain C, so
 * that the interface's header is checked as C too. */

#include <stddef.h>

#include "vireo_member.h"

static VireoMemberDevice* VIREO_MEMBER_CALL Create(void) {
#ifdef REFUSE_NO_DEVICE
  return NULL;
#else
  static int device;
  return (VireoMemberDevice*)&device;
#endif
}

static void VIREO_MEMBER_CALL Nothing(VireoMemberDevice* device) { (void)device; }

static int VIREO_MEMBER_CALL WriteCard(VireoMemberDevice* device, const char* cardNo,
                                       const char* text2, const char* text3, const char* text4,
                                       int32_t channel) {
  (void)device, (void)cardNo, (void)text2, (void)text3, (void)text4, (void)channel;
  return 1;
}

#ifdef REFUSE_NULL_ENTRY
#define READ_CARD NULL
#else
#define READ_CARD ReadCard
static int VIREO_MEMBER_CALL ReadCard(VireoMemberDevice* device, int readFlag, const char** cardNo,
                                      const char** password, const char** expireDate,
                                      const char** name, const char** score, int32_t channel) {
  (void)device, (void)readFlag, (void)password, (void)expireDate, (void)name, (void)score;
  (void)channel;
  *cardNo = "1";
  return 1;
}
#endif

#ifdef EMPTY_RESERVED
#define RESERVED NULL
#else
#define RESERVED Nothing
#endif

#ifdef REFUSE_OTHER_VERSION
#define TABLE_VERSION (VIREO_MEMBER_API_VERSION + 1u)
#else
#define TABLE_VERSION VIREO_MEMBER_API_VERSION
#endif

#ifdef REFUSE_SHORT_TABLE
#define TABLE_SIZE ((uint32_t)offsetof(VireoMemberApi, ReadCard))
#else
#define TABLE_SIZE ((uint32_t)sizeof(VireoMemberApi))
#endif

static const VireoMemberApi table = {TABLE_VERSION, TABLE_SIZE, Create,   Nothing,
                                     Nothing,       Nothing,    Nothing,  RESERVED,
                                     Nothing,       WriteCard,  READ_CARD};

#ifdef REFUSE_NO_ENTRY
/* Exported under another name than the host looks for. */
VIREO_MEMBER_EXPORT const VireoMemberApi* VIREO_MEMBER_CALL GetMemberApi(uint32_t v) {
  (void)v;
  return &table;
}
#else
const VireoMemberApi* VIREO_MEMBER_CALL VireoMemberGetApi(uint32_t hostVersion) {
#ifdef REFUSE_NO_TABLE
  /* Serves a version that no host asks for. */
  return hostVersion == 0 ? &table : NULL;
#else
  (void)hostVersion;
  return &table;
#endif
}
#endif
