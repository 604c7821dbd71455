#pragma once

#include <string>
#include <string_view>

namespace vireo {

// The administrator password is kept as "pbkdf2-sha256$<iterations>$<salt>$<hash>": PBKDF2 with
// HMAC-SHA-256, salt and 32-byte hash in standard base64 with padding. The prefix names the
// scheme and the count travels with the hash, so a later count still verifies older entries.
inline constexpr int kPasswordIterations = 600000;
inline constexpr int kPasswordSaltBytes = 16;

// A fresh random salt for every call. Throws std::runtime_error when no random salt or hash can
// be had; returns nothing else but a form that IsHashedForm accepts.
std::string HashPassword(std::string_view password, int iterations = kPasswordIterations);

// Whether `stored` is exactly a hashed form: the prefix, a decimal count from 1 to 10000000
// without leading zero, a canonical base64 salt of 16 to 1024 bytes and a 32-byte hash.
bool IsHashedForm(std::string_view stored);

// Hashes `entry` with the salt and count of `stored` and compares in constant time. A `stored`
// that is not a hashed form matches no entry.
bool VerifyPassword(std::string_view entry, std::string_view stored);

// Exact comparison whose time depends only on the lengths, for passwords kept in clear.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vireo
