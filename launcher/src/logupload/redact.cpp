#include "launcher/src/logupload/redact.h"

#include <algorithm>

#include "base/text/text.h"
#include "launcher/src/logupload/log_words.h"
#include "launcher/src/logupload/secret_words.h"

namespace logupload {

namespace {

using namespace detail;

// Calls `visit(piece, glued)` with each piece of the decoded word between
// characters that cannot stand in a token ("=", ":", "|", "<", ">", quotes,
// anything beyond ASCII, ...). `glued` is the piece with the ones before it
// that only an invisible character parts from it, for reading names.
template <class Visit>
void for_each_piece(std::string_view chars, Visit visit) {
  std::string glued;
  bool after_invisible = false;
  while (true) {
    std::size_t sep = 0;
    while (sep < chars.size() && is_token_char(chars[sep])) ++sep;
    const std::string_view piece = chars.substr(0, sep);
    if (!after_invisible) glued.clear();
    glued += piece;
    visit(piece, std::string_view(glued));
    if (sep == chars.size()) return;
    after_invisible = chars[sep] == kInvisible;
    chars.remove_prefix(sep + 1);
  }
}

// What a piece of a word names, read alone or glued to the ones before it.
Name piece_names(std::string_view piece, std::string_view glued) {
  const Name alone = names_secret(alnum_core(piece));
  return alone != Name::none ? alone : names_secret(alnum_core(glued));
}

bool is_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (!is_digit(c)) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The word with the password in the user part of each address in it
// ("scheme://user:password@host") hidden; the user name stays.
std::string hide_address_passwords(std::string_view word) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t scheme_end; (scheme_end = word.find("://", from)) != std::string_view::npos;) {
    const std::size_t start = scheme_end + 3;
    const std::size_t end = std::min(word.find_first_of("/?#", start), word.size());
    const std::string_view authority = word.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos && colon + 1 < at) {
      out.append(word.substr(from, start + colon + 1 - from)).append("<verborgen>");
      from = start + at;
    } else {
      out.append(word.substr(from, end - from));
      from = end;
    }
  }
  return out.append(word.substr(from));
}

// One word, but for the passwords of addresses; `after_name` as for redact_word.
std::string redact_plain_word(std::string_view word, Name after_name) {
  const std::string_view core = alnum_core(word);
  const std::string_view host = core.substr(0, core.find(':'));
  if (is_ipv4(host)) {
    if (host == "127.0.0.1") return std::string(word);
    return base::replace_all(word, host, "<ip>");
  }
  const Decoded decoded = decode(word);
  const std::string_view chars = decoded.chars;
  std::string_view secret = secret_core(chars);
  if (secret.empty()) secret = named_value_core(chars, after_name);
  if (!secret.empty()) return base::replace_all(word, decoded.source(word, secret), "<verborgen>");
  // name=token, name:token, user|uuid|token, <token>value</token>, a query's
  // a=token&b=1, lists and quoted values in one word: each piece between
  // characters that cannot stand in a token is tested on its own, so the
  // names stay readable and the secret goes; a value right after a name of a
  // secret goes whatever its length.
  std::string out(word);
  Name named = after_name;
  auto hide = [&](std::string_view hidden) {
    out = base::replace_all(out, decoded.source(word, hidden), "<verborgen>");
  };
  for_each_piece(chars, [&](std::string_view piece, std::string_view glued) {
    std::string_view hidden = secret_core(piece);
    if (hidden.empty()) hidden = named_value_core(piece, named);
    if (!hidden.empty()) {
      hide(hidden);
    } else {
      for (std::string_view segment : secret_segments(piece)) hide(segment);
    }
    // A value without letters or digits ("******") ends a name too.
    if (!piece.empty()) named = piece_names(piece, glued);
  });
  return out;
}

// One word; `after_name`: what the word before it named ("Bearer",
// "--accessToken", "token:", "password").
std::string redact_word(std::string_view word, Name after_name) {
  // Last, so that the hidden password is not read as a value of its own.
  return hide_address_passwords(redact_plain_word(word, after_name));
}

// What a word ends in the name of, so that the next word is its value
// ("Bearer", "--accessToken", "\"refreshToken\":").
Name ends_in_secret_name(std::string_view word) {
  Name named = Name::none;
  for_each_piece(decode(word).chars, [&](std::string_view piece, std::string_view glued) {
    if (!piece.empty()) named = piece_names(piece, glued);
  });
  return named;
}

}  // namespace

std::string redact_log_line(std::string_view word) { return redact_word(word, Name::none); }

std::string redact_log_text(std::string_view text, std::string_view user_name) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  const bool replace_user = user_name.size() >= 2;
  const std::string back = "\\" + std::string(user_name) + "\\";
  const std::string slash = "/" + std::string(user_name) + "/";
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line(raw);
    if (replace_user) {
      line = base::replace_all(line, back, "\\<gebruiker>\\");
      line = base::replace_all(line, slash, "/<gebruiker>/");
    }
    // Words end at any white space (a tab or a no-break space as much as a
    // space); the white space itself goes out as it came. A word that names
    // a secret makes the next word its value; a word of separators alone
    // ("=", ":", "->") passes that on, and so does a value that went whole:
    // a secret split into words loses every made-up word of it.
    Name after_name = Name::none;
    auto emit = [&](std::string_view word) {
      const std::string redacted = redact_word(word, after_name);
      out += redacted;
      if (alnum_core(word).empty()) return;
      const Name named = ends_in_secret_name(word);
      const bool value_went =
          after_name == Name::secret && redacted != word && alnum_core(redacted) == "verborgen";
      after_name = named != Name::none ? named : value_went ? Name::secret : Name::none;
    };
    std::string_view rest = line;
    std::size_t word = 0;
    while (word < rest.size()) {
      const std::size_t white = white_space_at(rest.substr(word));
      if (white == 0) {
        ++word;
        continue;
      }
      emit(rest.substr(0, word));
      out += rest.substr(word, white);
      rest.remove_prefix(word + white);
      word = 0;
    }
    emit(rest);
    out += '\n';
  }
  return out;
}

}  // namespace logupload
