#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/result/result.h"

// The launch token: a signed text handed to the game client as a system
// property, saying which launcher process started which game folder and when.
//
//   payload = "v1;<nonce>;<unix millis>;<launcher pid>;<game folder>"
//   token   = base64url(payload) "." base64url(Ed25519 signature of payload)
//
// (base64url without padding.) The signing seed is fixed when the launcher is
// built (TAVENMOOR_LAUNCH_KEY) and never read at run time.
namespace launchguard {

inline constexpr std::string_view kBadLaunchKeyText =
    "TAVENMOOR_LAUNCH_KEY moet 64 hex-tekens zijn";

// The game folder as the payload names it: as text (bytes that are not UTF-8
// become U+FFFD), "\" turned into "/", trailing "/" removed, then lower-cased
// with the full Unicode rules.
std::string folder_field(const std::filesystem::path& game_dir);

// The payload text; `nonce` is 32 lower-case hexadecimal digits.
std::string token_payload(std::string_view nonce, std::uint64_t unix_millis, std::int64_t pid,
                          const std::filesystem::path& game_dir);

// Signs a payload with the key of a 64-character hexadecimal seed (either
// case). Error: kBadLaunchKeyText for any other seed.
base::Result<std::string> sign_launch_token(std::string_view payload, std::string_view seed_hex);

// A new token for one start of the game in `game_dir`: a fresh random nonce,
// the clock's time (0 before 1970), this process's id, signed with `seed_hex`.
base::Result<std::string> make_launch_token(const std::filesystem::path& game_dir,
                                            std::string_view seed_hex, const base::Clock& clock);

// The same, signed with the seed compiled into this build. Error:
// kBadLaunchKeyText when that seed is faulty (the launch must not go on).
base::Result<std::string> make_launch_token(const std::filesystem::path& game_dir,
                                            const base::Clock& clock);

}  // namespace launchguard
