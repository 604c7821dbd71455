#include "settings/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vireo {
namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha256$";
constexpr int kMaxIterations = 10'000'000;
constexpr std::size_t kMaxSaltBytes = 1024;
constexpr std::size_t kHashBytes = 32;

using Hash = std::array<unsigned char, kHashBytes>;

std::string EncodeBase64(const unsigned char* bytes, std::size_t size) {
  std::string text(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

bool IsBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Canonical base64 only: EVP_DecodeBlock alone would skip blanks and ignore stray padding bits,
// so the decoded bytes must encode back to the very same text.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((kMaxSaltBytes + 2) / 3)) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!IsBase64Digit(text[i])) return std::nullopt;
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) return std::nullopt;
  bytes.resize(bytes.size() - padding);
  if (EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != text) {
    return std::nullopt;
  }
  return bytes;
}

struct HashedForm {
  int iterations = 0;
  std::string salt;
  std::string hash;
};

std::optional<int> ParseIterations(std::string_view digits) {
  if (digits.empty() || digits.size() > 8 || digits.front() == '0') return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxIterations) return std::nullopt;
  return value;
}

std::optional<HashedForm> Parse(std::string_view stored) {
  if (stored.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  stored.remove_prefix(kPrefix.size());
  const std::size_t first = stored.find('$');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = stored.find('$', first + 1);
  if (second == std::string_view::npos) return std::nullopt;

  HashedForm form;
  const auto iterations = ParseIterations(stored.substr(0, first));
  auto salt = DecodeBase64(stored.substr(first + 1, second - first - 1));
  auto hash = DecodeBase64(stored.substr(second + 1));
  if (!iterations || !salt || !hash) return std::nullopt;
  if (salt->size() < static_cast<std::size_t>(kPasswordSaltBytes) || hash->size() != kHashBytes) {
    return std::nullopt;
  }
  form.iterations = *iterations;
  form.salt = std::move(*salt);
  form.hash = std::move(*hash);
  return form;
}

bool Derive(std::string_view password, const unsigned char* salt, std::size_t saltSize,
            int iterations, Hash& hash) {
  if (password.size() > INT_MAX) return false;
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltSize), iterations, EVP_sha256(),
                           static_cast<int>(hash.size()), hash.data()) == 1;
}

}  // namespace

std::string HashPassword(std::string_view password, int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) {
    throw std::invalid_argument("password hash iteration count out of range");
  }
  std::array<unsigned char, kPasswordSaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("no random salt for the password hash");
  }
  Hash hash{};
  if (!Derive(password, salt.data(), salt.size(), iterations, hash)) {
    throw std::runtime_error("the password hash could not be computed");
  }
  std::string stored(kPrefix);
  stored.append(std::to_string(iterations))
      .append("$")
      .append(EncodeBase64(salt.data(), salt.size()))
      .append("$")
      .append(EncodeBase64(hash.data(), hash.size()));
  OPENSSL_cleanse(hash.data(), hash.size());
  return stored;
}

bool IsHashedForm(std::string_view stored) { return Parse(stored).has_value(); }

bool VerifyPassword(std::string_view entry, std::string_view stored) {
  const auto form = Parse(stored);
  if (!form) return false;
  Hash hash{};
  if (!Derive(entry, reinterpret_cast<const unsigned char*>(form->salt.data()), form->salt.size(),
              form->iterations, hash)) {
    return false;
  }
  const bool same = CRYPTO_memcmp(hash.data(), form->hash.data(), hash.size()) == 0;
  OPENSSL_cleanse(hash.data(), hash.size());
  return same;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace vireo
