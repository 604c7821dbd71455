#include "plugin/PluginLoader.h"

#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {

const char* FirstMissingEntry(std::initializer_list<PluginEntry> entries) {
  for (const PluginEntry& entry : entries) {
    if (!entry.present) return entry.name;
  }
  return nullptr;
}

PluginLoader::PluginLoader(const PluginKind& kind, TLogFile& log)
    : kind_(kind), log_(log), fileName_(SharedLibraryFileName(kind.baseName)) {}

void* PluginLoader::OpenEntry(const std::filesystem::path& dir) {
  // Code that another user could have put there never runs in this process.
  std::string replaceable;
  std::string loaderReason;
  library_ = LoadTrustedLibrary(dir / fileName_, replaceable, loaderReason);
  if (!replaceable.empty()) {
    refusal_ = Gbk("未加载" + std::string(kind_.title) + " " + fileName_ + "：") +
               GbkFromSystem(replaceable);
    log_.WriteLog(refusal_, LogLevel::kError);
    return nullptr;
  }
  if (!library_) {
    refusal_ = Gbk("无法加载" + std::string(kind_.title) + " " + fileName_ + ": ") +
               GbkFromSystem(loaderReason);
    log_.WriteLog(refusal_, LogLevel::kError);
    return nullptr;
  }
  void* entry = library_->Symbol(kind_.entryName);
  if (entry == nullptr) Refuse(std::string("中没有函数 ") + kind_.entryName);
  return entry;
}

void PluginLoader::RefuseNoTable() {
  Refuse("没有提供版本 " + std::to_string(kind_.version) + " 的函数表");
}

bool PluginLoader::AcceptHead(std::uint32_t version, std::uint32_t size, std::size_t tableSize) {
  const std::string wanted = std::to_string(kind_.version);
  if (version != kind_.version) {
    Refuse("的接口版本为 " + std::to_string(version) + "，本程序需要版本 " + wanted);
    return false;
  }
  if (size < tableSize) {
    Refuse("的函数表只有 " + std::to_string(size) + " 字节，版本 " + wanted + " 需要 " +
           std::to_string(tableSize) + " 字节");
    return false;
  }
  return true;
}

bool PluginLoader::AcceptEntries(const char* missingEntry) {
  if (missingEntry == nullptr) return true;
  Refuse(std::string("的函数表缺少 ") + missingEntry);
  return false;
}

void PluginLoader::RefuseNoDevice() { Refuse("未能创建设备"); }

void PluginLoader::Refuse(const std::string& utf8Reason) {
  refusal_ = Gbk(std::string(kind_.title) + " " + fileName_ + " " + utf8Reason);
  log_.WriteLog(refusal_, LogLevel::kError);
}

}  // namespace vireo
