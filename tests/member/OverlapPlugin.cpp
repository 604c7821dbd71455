// A plug-in that is not thread-safe on purpose: every call notes how many calls are inside it at
// once and replaces the text that ReadCard hands out (freeing the old one, as the interface allows
// at the next call); ReadCard hands back the most calls it has seen at once as that text. The
// host's lock must keep that at one, and the host must copy a text before another call frees it.

#include <memory>
#include <string>

#include "OverlapCounter.h"
#include "vireo_member.h"

struct VireoMemberDevice {
  vireo::test::OverlapCounter calls;
  std::unique_ptr<std::string> text;
};

namespace {

void Visit(VireoMemberDevice* device) {
  device->calls.Visit([device] {
    device->text = std::make_unique<std::string>(std::to_string(device->calls.Most()));
  });
}

}  // namespace

extern "C" {

static VireoMemberDevice* VIREO_MEMBER_CALL Create() { return new VireoMemberDevice; }

static void VIREO_MEMBER_CALL Destroy(VireoMemberDevice* device) { delete device; }

static void VIREO_MEMBER_CALL Visited(VireoMemberDevice* device) { Visit(device); }

static int VIREO_MEMBER_CALL WriteCard(VireoMemberDevice* device, const char*, const char*,
                                       const char*, const char*, int32_t) {
  Visit(device);
  return 1;
}

static int VIREO_MEMBER_CALL ReadCard(VireoMemberDevice* device, int, const char** cardNo,
                                      const char** password, const char** expireDate,
                                      const char** name, const char** score, int32_t) {
  Visit(device);
  for (const char** output : {cardNo, password, expireDate, name, score}) {
    *output = device->text->c_str();
  }
  return 1;
}

const VireoMemberApi* VIREO_MEMBER_CALL VireoMemberGetApi(uint32_t) {
  static const VireoMemberApi api = {VIREO_MEMBER_API_VERSION,
                                     sizeof(VireoMemberApi),
                                     &Create,
                                     &Destroy,
                                     &Visited,
                                     &Visited,
                                     &Visited,
                                     &Visited,
                                     &Visited,
                                     &WriteCard,
                                     &ReadCard};
  return &api;
}

}  // extern "C"
