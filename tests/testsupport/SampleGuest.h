#pragma once

#include <string>
#include <utility>

#include "police/BasePolice.h"
#include "text/Text.h"

namespace vireo::test {

// The guest of the simulated reader's sample card, as the ID-card device returns it.
inline TGuest SampleGuest(std::string genderId = "0") {
  TGuest guest;
  guest.IdCardNo = "11010119900307877X";
  guest.Name = Gbk("李晓明");
  guest.Nationality = Gbk("汉");
  guest.GenderID = std::move(genderId);
  guest.Address = Gbk("北京市东城区南池子大街11号");
  guest.Birthday = "1990-03-07";
  return guest;
}

}  // namespace vireo::test
