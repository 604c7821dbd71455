#pragma once

// The door-lock requests and replies of the black-box tests, in UTF-8 with their zero byte.

#include <string>

namespace vireo::test {

struct Stay {
  std::string type = "IssueCard";
  std::string registerId = "R001";
  std::string room = "01";
  std::string guest = "张三";
  std::string copy = "0";
  std::string checkInDate = "2008-05-01";
  std::string checkInTime = "12:00:00";
};

// An IssueCard request with its eleven children: building "00", floor "01", the stay's room, so
// that its room key is "0001" followed by the room.
inline std::string IssueRequest(const Stay& stay) {
  return "<DoorRequest type=\"" + stay.type + "\"><RequestID>1</RequestID><RegisterId>" +
         stay.registerId + "</RegisterId><Building>00</Building><Floor>01</Floor><Room>" +
         stay.room + "</Room><Guest>" + stay.guest + "</Guest><InDate>" + stay.checkInDate +
         "</InDate><InTime>" + stay.checkInTime +
         "</InTime><OutDate>2008-05-03</OutDate><OutTime>12:00:00</OutTime><IsCopy>" + stay.copy +
         "</IsCopy></DoorRequest>" + '\0';
}

// A request that carries nothing but its type.
inline std::string Request(const std::string& type) {
  return "<DoorRequest type=\"" + type + "\"/>" + '\0';
}

inline std::string Reply(const char* code, const char* message, const std::string& cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
         "</ResultCode><ResultMessage>" + message + "</ResultMessage><CardNo>" + cardNo +
         "</CardNo></DoorResponse>" + '\0';
}

}  // namespace vireo::test
