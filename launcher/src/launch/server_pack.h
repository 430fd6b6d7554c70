#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

// The server's resource pack in the game's options.txt: the lines
// "resourcePacks:[…]" and "incompatibleResourcePacks:[…]" hold JSON lists of
// pack entries ("vanilla", "fabric", "file/<name>"). An entry whose lower-cased
// text begins with "file/rattlemoor-pack" is one of the server's packs.
//
// options.txt is edited as bytes: only the lines that change are rewritten,
// so text that is not UTF-8 elsewhere in the file stays as it was. Lines are
// split at LF, a CR before the LF dropped, and written back joined by LF with
// one final LF.
namespace launch {

// Switches the server pack `pack_file_name` on and every other server pack
// off in the game folder's options.txt: "fabric", every server pack and an earlier
// copy of the same entry leave "resourcePacks", "vanilla" is put in front when
// missing and "file/<pack_file_name>" goes last; server packs leave
// "incompatibleResourcePacks". A list that is not a JSON array of texts is
// replaced. Missing lines are appended; a missing file counts as empty. The
// folder is not created. Error: the os error text of reading an existing
// file (it is never treated as empty) or of writing.
base::Result<void> set_server_pack(const paths::GameDir& game, std::string_view pack_file_name);

// One line of options.txt with every server pack taken out of its
// "resourcePacks" or "incompatibleResourcePacks" list. Any other line, and a
// list that is not a JSON array of texts, comes back unchanged.
std::string strip_server_pack(std::string_view line);

// Applies strip_server_pack to every line of the game folder's options.txt. A file
// that cannot be read (or does not exist) is left alone without a message.
// Error: the os error text of the write.
base::Result<void> strip_server_packs(const paths::GameDir& game);

}  // namespace launch
