// The simulated ID-card reader library: a reader on the ports listed in IdCardSim.ini with the
// card of that file lying on it, of any kind the reader reads. See docs/police.md.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "IdCardSimFiles.h"
#include "SimSupport.h"
#include "police/IdCardApi.h"

namespace vireo::sim {
namespace {

constexpr int kOpenFailed = 0x01;
constexpr int kNoCard = 0x80;
constexpr int kSelectFailed = 0x81;
constexpr int kReadFailed = 0x41;
constexpr int kPortNotOpen = 0x02;

constexpr std::size_t kCardFileBytes = 256;
constexpr std::size_t kPhotoFileBytes = 1024;
constexpr std::size_t kScratchWritten = 8;

struct CardField {
  const char* key;
  std::size_t offset;
  std::size_t units;
  const char* sample;
  // Where a longer value goes on, as the 2023 foreign card's English name does; none: it is cut.
  std::size_t restOffset = 0;
  std::size_t restUnits = 0;
};

// The layout of one kind of card: its fields and the type flag at byte 248.
struct CardLayout {
  const char* kind;
  char16_t flag;
  std::span<const CardField> fields;
};

constexpr std::size_t kTypeFlagOffset = 248;

constexpr CardField kResidentFields[] = {
    {"card/name", 0, 15, "李晓明"},
    {"card/gender", 30, 1, "1"},
    {"card/nation", 32, 2, "01"},
    {"card/birth", 36, 8, "19900307"},
    {"card/address", 52, 35, "北京市东城区南池子大街11号"},
    {"card/idno", 122, 18, "11010119900307877X"},
};
constexpr CardField kPermitFields[] = {
    {"card/name", 0, 15, "陈美玲"},
    {"card/gender", 30, 1, "2"},
    {"card/birth", 36, 8, "19920815"},
    {"card/address", 52, 35, "广东省深圳市福田区福华一路88号"},
    {"card/idno", 122, 18, "810000199208150020"},
    {"card/authority", 158, 15, "深圳市公安局"},
    {"card/validfrom", 188, 8, "20200101"},
    {"card/validto", 204, 8, "20300101"},
    {"card/passno", 220, 9, "H12345678"},
    {"card/issuecount", 238, 2, "01"},
};
constexpr CardField kForeign2017Fields[] = {
    {"card/englishname", 0, 60, "SMITH JOHN WILLIAM"},
    {"card/gender", 120, 1, "1"},
    {"card/idno", 122, 15, "USA110079031501"},
    {"card/nationality", 152, 3, "USA"},
    {"card/chinesename", 158, 15, "史密斯"},
    {"card/validfrom", 188, 8, "20170601"},
    {"card/validto", 204, 8, "20270601"},
    {"card/birth", 220, 8, "19790315"},
    {"card/cardversion", 236, 2, "01"},
    {"card/authoritycode", 240, 4, "1500"},
};
constexpr CardField kForeign2023Fields[] = {
    {"card/chinesename", 0, 15, "玛丽亚"},
    {"card/gender", 30, 1, "2"},
    {"card/renewalcount", 32, 2, "00"},
    {"card/birth", 36, 8, "19850620"},
    {"card/englishname", 52, 35, "GARCIA LOPEZ MARIA FERNANDA", 220, 11},
    {"card/idno", 122, 18, "932684198506200028"},
    {"card/validfrom", 188, 8, "20240101"},
    {"card/validto", 204, 8, "20340101"},
    {"card/nationality", 242, 3, "ESP"},
    {"card/earliercard", 250, 3, ""},
};
// The resident card first: the kind of an unknown Kind value.
constexpr CardLayout kLayouts[] = {
    {"resident", u' ', kResidentFields},
    {"permit", u'J', kPermitFields},
    {"foreign2017", u'I', kForeign2017Fields},
    {"foreign2023", u'Y', kForeign2023Fields},
};

const CardLayout& Layout(const SimSettings& settings) {
  const std::string kind = Lower(Trimmed(Value(settings, "card/kind").value_or("resident")));
  for (const CardLayout& layout : kLayouts) {
    if (kind == layout.kind) return layout;
  }
  return kLayouts[0];
}

struct Reader {
  std::mutex lock;
  SimSettings settings;
  int openPort = 0;
  int findCalls = 0;
  int selectCalls = 0;
};

Reader& State() {
  static Reader reader;
  return reader;
}

std::vector<int> Ports(const SimSettings& settings) {
  const auto text = Value(settings, "reader/ports");
  std::vector<int> ports;
  std::istringstream list(text ? *text : "1001");
  std::string item;
  while (std::getline(list, item, ',')) {
    const int port = ParseInt(item, 0);
    if (port != 0) ports.push_back(port);
  }
  return ports;
}

std::string Text(const char* file) { return file != nullptr ? file : "(null)"; }

int Traced(const std::string& call, int result) {
  Trace(kIdCardSimTrace, call + " -> " + std::to_string(result));
  return result;
}

void FillScratch(unsigned char* scratch) {
  if (scratch != nullptr) std::memset(scratch, 0, kScratchWritten);
}

// The first `missesKey` calls on the open port since it was opened miss.
int AnswerAfterMisses(const Reader& reader, int port, int& calls, const char* missesKey,
                      int missResult, int hitResult) {
  if (port != reader.openPort) return kPortNotOpen;
  return calls++ < IntValue(reader.settings, missesKey, 0) ? missResult : hitResult;
}

// `units` into `text` at the byte offset, padded with spaces or cut to `width` units.
void Put(std::u16string& text, std::size_t offset, std::size_t width, std::u16string units) {
  units.resize(width, u' ');
  std::copy(units.begin(), units.end(), text.begin() + static_cast<std::ptrdiff_t>(offset / 2));
}

bool WriteCardFile(const SimSettings& settings, const char* file) {
  std::u16string text(kCardFileBytes / 2, u' ');
  const CardLayout& layout = Layout(settings);
  for (const CardField& field : layout.fields) {
    const auto value = Value(settings, field.key);
    const std::u16string units = Utf16FromUtf8(value ? *value : field.sample);
    Put(text, field.offset, field.units, units);
    if (field.restUnits > 0 && units.size() > field.units) {
      Put(text, field.restOffset, field.restUnits, units.substr(field.units));
    }
  }
  // Flag= puts another unit there, a kind this simulator has no layout for; empty: a zero unit.
  const auto flag = Value(settings, "card/flag");
  const std::u16string flagUnits = flag ? Utf16FromUtf8(*flag) : std::u16string(1, layout.flag);
  text[kTypeFlagOffset / 2] = flagUnits.empty() ? u'\0' : flagUnits.front();
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WritePhotoFile(const char* file) {
  std::string bytes(kPhotoFileBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace vireo::sim

using namespace vireo::sim;

extern "C" {

int VIREO_IDCARD_CALL SDT_OpenPort(int port) {
  Reader& reader = State();
  const std::lock_guard<std::mutex> lock(reader.lock);
  reader.settings = ReadSimSettings(kIdCardSimIni);
  reader.findCalls = 0;
  reader.selectCalls = 0;
  const std::vector<int> ports = Ports(reader.settings);
  const bool answers = std::find(ports.begin(), ports.end(), port) != ports.end();
  if (answers) reader.openPort = port;
  return Traced("SDT_OpenPort " + std::to_string(port), answers ? vireo::idcard::kOk : kOpenFailed);
}

int VIREO_IDCARD_CALL SDT_ClosePort(int port) {
  Reader& reader = State();
  const std::lock_guard<std::mutex> lock(reader.lock);
  const bool open = port == reader.openPort;
  if (open) reader.openPort = 0;
  return Traced("SDT_ClosePort " + std::to_string(port), open ? vireo::idcard::kOk : kPortNotOpen);
}

int VIREO_IDCARD_CALL SDT_StartFindIDCard(int port, unsigned char* manaInfo, int ifOpen) {
  Reader& reader = State();
  const std::lock_guard<std::mutex> lock(reader.lock);
  FillScratch(manaInfo);
  return Traced("SDT_StartFindIDCard " + std::to_string(port) + " " + std::to_string(ifOpen),
                AnswerAfterMisses(reader, port, reader.findCalls, "reader/findmisses", kNoCard,
                                  vireo::idcard::kCardFound));
}

int VIREO_IDCARD_CALL SDT_SelectIDCard(int port, unsigned char* manaMsg, int ifOpen) {
  Reader& reader = State();
  const std::lock_guard<std::mutex> lock(reader.lock);
  FillScratch(manaMsg);
  return Traced("SDT_SelectIDCard " + std::to_string(port) + " " + std::to_string(ifOpen),
                AnswerAfterMisses(reader, port, reader.selectCalls, "reader/selectmisses",
                                  kSelectFailed, vireo::idcard::kOk));
}

int VIREO_IDCARD_CALL SDT_ReadBaseMsgToFile(int port, char* textFile, unsigned int* textLen,
                                            char* photoFile, unsigned int* photoLen, int ifOpen) {
  Reader& reader = State();
  const std::lock_guard<std::mutex> lock(reader.lock);
  int result = kPortNotOpen;
  if (port == reader.openPort) {
    // 1 fails; 2 reports success without writing anything, as a broken library might.
    const int fails = IntValue(reader.settings, "reader/readfails", 0);
    result = kReadFailed;
    if (fails == 2) {
      result = vireo::idcard::kOk;
    } else if (fails != 1 && textFile != nullptr && photoFile != nullptr &&
               WriteCardFile(reader.settings, textFile) && WritePhotoFile(photoFile)) {
      if (textLen != nullptr) *textLen = kCardFileBytes;
      if (photoLen != nullptr) *photoLen = kPhotoFileBytes;
      result = vireo::idcard::kOk;
    }
  }
  return Traced("SDT_ReadBaseMsgToFile " + std::to_string(port) + " " + Text(textFile) + " " +
                    Text(photoFile) + " " + std::to_string(ifOpen),
                result);
}

}  // extern "C"
