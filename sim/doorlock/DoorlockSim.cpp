// The simulated door-lock encoder, a plug-in built against sdk/vireo_doorlock.h like any vendor's.
// Every operation reads DoorlockSim.ini and appends one line to DoorlockSim.trace, both in the
// working directory. See docs/doorlock-plugin.md.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "DoorlockSimSettings.h"
#include "SimDialogModule.h"
#include "SimSupport.h"
#include "SimText.h"
#include "vireo_doorlock.h"

// The plug-in's device; the simulator keeps its state in files, so there is nothing in it.
struct VireoDoorlockDevice {};

namespace vireo::sim {
namespace {

// "yyyy-MM-dd hh:mm:ss.zzz", rounded to the millisecond. Before 1899-12-30 the whole days count
// back while the time of day still counts forward, as the host's day counts do.
std::string FormatDayCount(double value) {
  constexpr std::int64_t kMsPerDay = 86'400'000;
  constexpr double kFarthestDay = 3'000'000;  // beyond the year 9999 either way
  char text[48];
  if (!std::isfinite(value) || std::fabs(value) > kFarthestDay) {
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
  }
  double whole = std::trunc(value);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1899} / December / 30} + days{static_cast<int>(whole)}};
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()}, static_cast<int>(ms / 3'600'000),
                static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

void TraceLine(const std::string& line) { Trace(kDoorlockSimTrace, line); }

// The card number that the settings hand back, or the one the caller passed in.
int CardResult(bool result, const std::optional<std::int64_t>& number, std::int64_t* cardNo,
               const std::string& call) {
  if (number && cardNo != nullptr) *cardNo = *number;
  const std::string handedBack = cardNo != nullptr ? std::to_string(*cardNo) : "(null)";
  TraceLine(call + " -> " + Flag(result) + "|" + handedBack);
  return result ? 1 : 0;
}

}  // namespace
}  // namespace vireo::sim

using namespace vireo::sim;

extern "C" {

static VireoDoorlockDevice* VIREO_DOORLOCK_CALL Create(void) {
  return Guarded([] { return new VireoDoorlockDevice; }, nullptr);
}

static void VIREO_DOORLOCK_CALL Destroy(VireoDoorlockDevice* device) {
  Guarded([device] { delete device; });
}

static void VIREO_DOORLOCK_CALL ShowOption(VireoDoorlockDevice*) {
  // VIREO_SIM_DIALOG_MODULE: the dialog module's file name, from the build.
  Guarded([] { ShowDialogFromModule(VIREO_SIM_DIALOG_MODULE, kDoorlockSimTrace); });
}

static void VIREO_DOORLOCK_CALL OpenPort(VireoDoorlockDevice*) {
  Guarded([] { TraceLine("OpenPort"); });
}

static void VIREO_DOORLOCK_CALL Beep(VireoDoorlockDevice*) {
  Guarded([] { TraceLine("Beep"); });
}

static void VIREO_DOORLOCK_CALL ClosePort(VireoDoorlockDevice*) {
  Guarded([] { TraceLine("ClosePort"); });
}

static int VIREO_DOORLOCK_CALL IssueCard(VireoDoorlockDevice*, const char* registerId,
                                         const char* buildingCode, const char* floorCode,
                                         const char* roomNo, const char* guestName, double start,
                                         double start2, double end, double end2, int isCopy,
                                         int64_t* cardNo) {
  return Guarded(
      [&] {
        const EncoderSettings settings = EncoderSettings::Load();
        std::string call = "IssueCard";
        for (const char* text : {registerId, buildingCode, floorCode, roomNo, guestName}) {
          call += "|" + Utf8FromGbk(text);
        }
        for (const double time : {start, start2, end, end2}) call += "|" + FormatDayCount(time);
        call += std::string("|") + Flag(isCopy != 0);
        return CardResult(settings.IssueResult, settings.IssueCardNo, cardNo, call);
      },
      0);
}

static int VIREO_DOORLOCK_CALL ReadCard(VireoDoorlockDevice*, int64_t* cardNo) {
  return Guarded(
      [&] {
        const EncoderSettings settings = EncoderSettings::Load();
        return CardResult(settings.ReadResult, settings.ReadCardNo, cardNo, "ReadCard");
      },
      0);
}

static int VIREO_DOORLOCK_CALL EraseCard(VireoDoorlockDevice*) {
  return Guarded(
      [] {
        const bool result = EncoderSettings::Load().EraseResult;
        TraceLine(std::string("EraseCard -> ") + Flag(result));
        return result ? 1 : 0;
      },
      0);
}

const VireoDoorlockApi* VIREO_DOORLOCK_CALL VireoDoorlockGetApi(uint32_t hostVersion) {
  static const VireoDoorlockApi api = {
      VIREO_DOORLOCK_API_VERSION,
      sizeof(VireoDoorlockApi),
      &Create,
      &Destroy,
      &ShowOption,
      &OpenPort,
      &Beep,
      &ClosePort,
      &IssueCard,
      &ReadCard,
      &EraseCard,
  };
  return hostVersion == VIREO_DOORLOCK_API_VERSION ? &api : nullptr;
}

}  // extern "C"
