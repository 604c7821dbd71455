#include "police/IdReader.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "text/Text.h"

namespace vireo {
namespace {

constexpr int kFirstUsbPort = 1001;
constexpr int kLastUsbPort = 1016;
constexpr int kSerialPorts[] = {1, 2};
constexpr int kUsbPortKind = 2;
constexpr int kSerialPortKind = 1;

constexpr const char* kTextFile = "wz.txt";
constexpr const char* kPhotoFile = "zp.wlt";
constexpr const char* kBitmapFile = "zp.bmp";

std::string PhotoDecoderMessage(int result) {
  switch (result) {
    case 0:
      return Gbk("调用sdtapi.dll错误！");
    case -1:
      return Gbk("相片解码错误！");
    case -2:
      return Gbk("wlt文件后缀错误！");
    case -3:
      return Gbk("wlt文件打开错误！");
    case -4:
      return Gbk("wlt文件格式错误！");
    case -6:
      return Gbk("设备连接错误！");
    default:
      return {};
  }
}

void RemoveIfPresent(const char* file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

struct IdReader::Api {
  std::unique_ptr<SharedLibrary> reader;
  std::unique_ptr<SharedLibrary> decoder;
  idcard::OpenPortFn openPort = nullptr;
  idcard::ClosePortFn closePort = nullptr;
  idcard::StartFindIDCardFn startFind = nullptr;
  idcard::SelectIDCardFn select = nullptr;
  idcard::ReadBaseMsgToFileFn readToFile = nullptr;
  idcard::GetBmpFn getBmp = nullptr;
};

IdReader::IdReader(std::filesystem::path libraryDir) : libraryDir_(std::move(libraryDir)) {}

IdReader::~IdReader() = default;

bool IdReader::Load(std::string& message) {
  auto api = std::make_unique<Api>();
  const auto load = [&](std::unique_ptr<SharedLibrary>& library, const char* baseName,
                        const char* what) {
    const std::string fileName = SharedLibraryFileName(baseName);
    // Code that another user could have put there never runs in this process.
    std::string replaceable;
    std::string reason;
    library = LoadTrustedLibrary(libraryDir_ / fileName, replaceable, reason);
    if (!replaceable.empty()) {
      message =
          Gbk(std::string("未加载") + what + " " + fileName + "：") + GbkFromSystem(replaceable);
    } else if (!library) {
      message = Gbk(std::string("无法加载") + what) + " " + fileName + ": " + GbkFromSystem(reason);
    }
    return library != nullptr;
  };
  const auto find = [&](const SharedLibrary& library, auto& function, const char* name,
                        const char* baseName) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.Symbol(name));
    if (function == nullptr) {
      message = SharedLibraryFileName(baseName) + Gbk(" 中没有函数 ") + name;
    }
    return function != nullptr;
  };
  const bool loaded = load(api->reader, "sdtapi", "读卡器库") &&
                      find(*api->reader, api->openPort, "SDT_OpenPort", "sdtapi") &&
                      find(*api->reader, api->closePort, "SDT_ClosePort", "sdtapi") &&
                      find(*api->reader, api->startFind, "SDT_StartFindIDCard", "sdtapi") &&
                      find(*api->reader, api->select, "SDT_SelectIDCard", "sdtapi") &&
                      find(*api->reader, api->readToFile, "SDT_ReadBaseMsgToFile", "sdtapi") &&
                      load(api->decoder, "WltRS", "相片解码库") &&
                      find(*api->decoder, api->getBmp, "GetBmp", "WltRS");
  if (loaded) api_ = std::move(api);
  return loaded;
}

bool IdReader::ReadIdCard(CardText& buffer, std::string& message) {
  message.clear();
  if (!api_ && !Load(message)) return false;
  const Api& api = *api_;

  int port = 0;
  int portKind = kUsbPortKind;
  for (int candidate = kFirstUsbPort; port == 0 && candidate <= kLastUsbPort; ++candidate) {
    if (api.openPort(candidate) == idcard::kOk) port = candidate;
  }
  if (port == 0) {
    portKind = kSerialPortKind;
    for (const int candidate : kSerialPorts) {
      if (api.openPort(candidate) == idcard::kOk) {
        port = candidate;
        break;
      }
    }
  }
  if (port == 0) {
    message = Gbk("端口打开失败，请检测相应的端口或者重新连接读卡器！");
    return false;
  }

  const auto failAfterOpen = [&](const char* reason) {
    api.closePort(port);
    message = Gbk(reason);
    return false;
  };
  // A card that was just laid down may miss the first attempt.
  const auto twice = [](auto attempt, int wanted) {
    return attempt() == wanted || attempt() == wanted;
  };

  unsigned char findScratch[idcard::kScratchBytes] = {};
  if (!twice([&] { return api.startFind(port, findScratch, 1); }, idcard::kCardFound)) {
    return failAfterOpen("未放卡或者卡未放好，请重新放卡！");
  }
  unsigned char selectScratch[idcard::kScratchBytes] = {};
  if (!twice([&] { return api.select(port, selectScratch, 1); }, idcard::kOk)) {
    return failAfterOpen("读卡失败！");
  }

  RemoveIfPresent(kTextFile);
  RemoveIfPresent(kBitmapFile);
  RemoveIfPresent(kPhotoFile);

  // The libraries take the names as writable strings.
  char textFile[] = "wz.txt";
  char photoFile[] = "zp.wlt";
  unsigned int textLength = 0;
  unsigned int photoLength = 0;
  if (api.readToFile(port, textFile, &textLength, photoFile, &photoLength, 1) != idcard::kOk) {
    return failAfterOpen("读卡失败！");
  }

  char wltFile[] = "zp.wlt";
  message = PhotoDecoderMessage(api.getBmp(wltFile, portKind));
  api.closePort(port);

  std::ifstream in(kTextFile, std::ios::binary);
  if (!in) {
    throw std::runtime_error(std::string("cannot open the card text file ") + kTextFile +
                             " after the reader wrote it");
  }
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  return true;
}

}  // namespace vireo
