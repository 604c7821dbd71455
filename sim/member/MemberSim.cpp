// The simulated member-card encoder, a plug-in built against sdk/vireo_member.h like any vendor's.
// Every operation reads MemberSim.ini and appends one line to MemberSim.trace, both in the working
// directory. See docs/member-plugin.md.

#include <array>
#include <cstdint>
#include <string>

#include "MemberSimSettings.h"
#include "SimDialogModule.h"
#include "SimSupport.h"
#include "SimText.h"
#include "vireo_member.h"

// The plug-in's device: the texts that ReadCard handed out last, kept until it hands out others.
struct VireoMemberDevice {
  // Slot i belongs to kReadOutputs[i]. The pointers that the host gets lead into these strings, so
  // one stays valid until a later ReadCard refills its slot or Destroy frees the device.
  std::array<std::string, vireo::sim::kReadOutputs.size()> texts;
};

namespace vireo::sim {
namespace {

void TraceLine(const std::string& line) { Trace(kMemberSimTrace, line); }

// The host's texts are GBK and the trace is UTF-8. Null is written out as "(null)", which keeps it
// apart from an empty text.
std::string TraceText(const char* gbk) { return gbk != nullptr ? Utf8FromGbk(gbk) : "(null)"; }

}  // namespace
}  // namespace vireo::sim

using namespace vireo::sim;

extern "C" {

static VireoMemberDevice* VIREO_MEMBER_CALL Create(void) {
  // A failed allocation reaches the host as null, not as an exception crossing the C interface.
  return Guarded([] { return new VireoMemberDevice; }, nullptr);
}

static void VIREO_MEMBER_CALL Destroy(VireoMemberDevice* device) {
  Guarded([device] { delete device; });
}

// Guarded holds SimLock until the modal dialog closes, so operations called from other threads
// meanwhile wait for it.
static void VIREO_MEMBER_CALL ShowOption(VireoMemberDevice*) {
  // VIREO_SIM_DIALOG_MODULE: the dialog module's file name, from the build.
  Guarded([] { ShowDialogFromModule(VIREO_SIM_DIALOG_MODULE, kMemberSimTrace); });
}

static void VIREO_MEMBER_CALL OpenPort(VireoMemberDevice*) {
  Guarded([] { TraceLine("OpenPort"); });
}

static void VIREO_MEMBER_CALL ClosePort(VireoMemberDevice*) {
  Guarded([] { TraceLine("ClosePort"); });
}

static void VIREO_MEMBER_CALL Reserved(VireoMemberDevice*) {
  Guarded([] { TraceLine("Reserved"); });
}

static void VIREO_MEMBER_CALL Beep(VireoMemberDevice*) {
  Guarded([] { TraceLine("Beep"); });
}

static int VIREO_MEMBER_CALL WriteCard(VireoMemberDevice*, const char* cardNo, const char* text2,
                                       const char* text3, const char* text4, int32_t channel) {
  return Guarded(
      [&] {
        const bool result = MemberSimSettings::Load().WriteResult;
        std::string call = "WriteCard";
        // Texts "1001", "a", null and "b" on channel 2 trace as "WriteCard|1001|a|(null)|b|2 -> 1"
        // when WriteResult is on.
        for (const char* text : {cardNo, text2, text3, text4}) call += "|" + TraceText(text);
        TraceLine(call + "|" + std::to_string(channel) + " -> " + Flag(result));
        return result ? 1 : 0;
      },
      0);
}

static int VIREO_MEMBER_CALL ReadCard(VireoMemberDevice* device, int readFlag, const char** cardNo,
                                      const char** password, const char** expireDate,
                                      const char** name, const char** score, int32_t channel) {
  return Guarded(
      [&] {
        const MemberSimSettings settings = MemberSimSettings::Load();
        // Must follow the order of kReadOutputs: the index ties together the argument, the
        // settings member and the device's slot.
        const std::array<const char**, kReadOutputs.size()> outputs = {cardNo, password, expireDate,
                                                                       name, score};
        for (std::size_t i = 0; i < outputs.size(); ++i) {
          const auto& value = settings.*kReadOutputs[i].value;
          // An absent key leaves the host's variable as it was, whereas a key with nothing after
          // its "=" hands out an empty text.
          if (!value || outputs[i] == nullptr) continue;
          // The text is stored in the device first, because a pointer into a temporary string
          // would dangle once the statement ends.
          device->texts[i] = GbkFromUtf8(*value);
          *outputs[i] = device->texts[i].c_str();
        }
        TraceLine(std::string("ReadCard|") + Flag(readFlag != 0) + "|" + std::to_string(channel) +
                  " -> " + Flag(settings.ReadResult));
        return settings.ReadResult ? 1 : 0;
      },
      0);
}

const VireoMemberApi* VIREO_MEMBER_CALL VireoMemberGetApi(uint32_t hostVersion) {
  // Static, so the host may keep the pointer while the plug-in stays loaded. The entries are
  // matched by position and must follow the order of the struct's members.
  static const VireoMemberApi api = {
      VIREO_MEMBER_API_VERSION,
      sizeof(VireoMemberApi),
      &Create,
      &Destroy,
      &ShowOption,
      &OpenPort,
      &ClosePort,
      &Reserved,
      &Beep,
      &WriteCard,
      &ReadCard,
  };
  // Only the exact version matches; a host built for another gets null and no table.
  return hostVersion == VIREO_MEMBER_API_VERSION ? &api : nullptr;
}

}  // extern "C"
