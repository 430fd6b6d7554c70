/*
 * Builds the launch token: the normalised folder is joined with a nonce, the time and the process
 * id into a payload, which is signed and encoded. The shorter make_launch_token adds the built-in
 * seed and hands over to the longer one, so both take the same path. No state is kept between
 * calls.
 */
#include "launcher/src/launchguard/launch_token.h"

#include <unistd.h>

#include <algorithm>

#include "base/crypto/crypto.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launch_key.h"

namespace launchguard {

std::string folder_field(const std::filesystem::path& game_dir) {
  std::string text = base::utf8_lossy(game_dir.native());
  // Turned before the end is trimmed, so that "D:\Spellen\" loses its last separator too. A path
  // of separators alone ends up empty.
  std::ranges::replace(text, '\\', '/');
  while (text.ends_with('/')) text.pop_back();
  return base::to_lower(text);
}

std::string token_payload(std::string_view nonce, std::uint64_t unix_millis, std::int64_t pid,
                          const std::filesystem::path& game_dir) {
  // The folder is the last field and is not escaped: it may hold ";".
  return "v1;" + std::string(nonce) + ";" + std::to_string(unix_millis) + ";" +
         std::to_string(pid) + ";" + folder_field(game_dir);
}

base::Result<std::string> sign_launch_token(std::string_view payload, std::string_view seed_hex) {
  // An Ed25519 seed is 32 bytes, thus 64 digits; the decoder is not told that length, so it is
  // checked here.
  if (seed_hex.size() != 64)
    return base::fail(base::ErrorKind::not_configured, std::string(kBadLaunchKeyText));
  auto seed = crypto::hex_decode(seed_hex);
  if (!seed) return base::fail(base::ErrorKind::not_configured, std::string(kBadLaunchKeyText));
  TM_ASSIGN_OR_RETURN(auto signature, crypto::ed25519_sign(*seed, payload));
  // The signature covers the payload itself, not its base64 form, so a reader decodes first and
  // then verifies. "." is not in the URL-safe alphabet and so splits the parts unambiguously.
  return crypto::base64_encode(payload, crypto::Base64::UrlSafeNoPad) + "." +
         crypto::base64_encode(signature, crypto::Base64::UrlSafeNoPad);
}

base::Result<std::string> make_launch_token(const std::filesystem::path& game_dir,
                                            std::string_view seed_hex, const base::Clock& clock) {
  std::string nonce = crypto::random_uuid_v4();
  // Without its four hyphens a 36-character UUID leaves 32 digits.
  std::erase(nonce, '-');
  const std::int64_t millis = clock.unix_millis();
  // Casting a negative time directly would give a huge number.
  const std::uint64_t time = millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
  return sign_launch_token(token_payload(nonce, time, ::getpid(), game_dir), seed_hex);
}

base::Result<std::string> make_launch_token(const std::filesystem::path& game_dir,
                                            const base::Clock& clock) {
  return make_launch_token(game_dir, build::kLaunchKeySeedHex, clock);
}

}  // namespace launchguard
