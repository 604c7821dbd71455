#pragma once

// The member-card reply as it goes on the wire, for the handler's and the program's tests.

#include <string>

namespace vireo::test {

// The fields of a reply, UTF-8; those not given are empty.
struct MemberReplyFields {
  std::string code, message, cardNo = {}, expireDate = {}, guestName = {}, score = {},
                             password = {};
};

// The whole reply with its zero byte, every child in its place.
inline std::string MemberReply(const MemberReplyFields& f) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + f.code + "</ResultCode>" +
         "<ResultMessage>" + f.message + "</ResultMessage><CardNo>" + f.cardNo + "</CardNo>" +
         "<ExpireDate>" + f.expireDate + "</ExpireDate><GuestName>" + f.guestName +
         "</GuestName><Score>" + f.score + "</Score><Password>" + f.password + "</Password>" +
         "</DoorResponse>" + '\0';
}

}  // namespace vireo::test
