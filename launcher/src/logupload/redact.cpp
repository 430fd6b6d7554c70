#include "launcher/src/logupload/redact.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/text/text.h"
#include "launcher/src/logupload/log_words.h"
#include "launcher/src/logupload/secret_words.h"

namespace logupload {

namespace {

using namespace detail;

// What the text before a word leaves it to: the name last read, whether
// that name's value has begun already (the next word goes on with it: a
// passphrase, a token in words, a line of cookies), and whether it stands
// in double quotes that are still open.
struct Reading {
  Name name = Name::none;
  bool value_began = false;
  bool in_quotes = false;
};

// What a piece of a word names, read alone or glued to the ones before it;
// `next` is the character after it, `before` what was named before it.
Name piece_names(std::string_view piece, std::string_view glued, char next, Name before) {
  // The scheme of basic authentication: its value is a password of any length.
  if (before == Name::authorization && base::equals_ignore_ascii_case(piece, "basic"))
    return Name::password;
  Name named = names_secret(alnum_core(piece));
  if (named == Name::none) named = names_secret(alnum_core(glued));
  // Cookies only in a header ("Cookie:", "Set-Cookie="); elsewhere the word
  // names a secret as "session" does.
  if (named == Name::cookies && next != ':' && next != '=') return Name::secret;
  return named;
}

// Whether a word starts something of its own rather than going on with a
// passphrase: an option ("--version") or a name with its value ("user=bob",
// "\"user\":", "at:", "12:30").
bool starts_anew(std::string_view chars) {
  if (chars.starts_with('-')) return true;
  std::size_t i = 0;
  while (i < chars.size() && !is_token_char(chars[i])) ++i;
  while (i < chars.size() && is_token_char(chars[i])) ++i;
  while (i < chars.size() && (chars[i] == '"' || chars[i] == '\'' || chars[i] == kEscapedQuote))
    ++i;
  return i < chars.size() && (chars[i] == '=' || chars[i] == ':');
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
// ("scheme://user:password@host", or without the scheme) hidden; the user
// name stays.
std::string hide_address_passwords(std::string_view word) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t slashes; (slashes = word.find("//", from)) != std::string_view::npos;) {
    const std::size_t start = slashes + 2;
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

struct ReadWord {
  std::string text;
  Reading after;
};

// Reads one word on from `before`; the passwords of addresses are left to
// redact_word.
class WordReader {
 public:
  WordReader(std::string_view word, Reading before)
      : word_(word), decoded_(decode(word)), chars_(decoded_.chars), r_(before) {}

  ReadWord read() && {
    if (const std::string_view core = alnum_core(word_); is_ipv4(host_of(core))) {
      if (host_of(core) == "127.0.0.1") return {std::string(word_), {}};
      return {base::replace_all(word_, host_of(core), "<ip>"), {}};
    }
    // A passphrase ends at a word that starts something of its own.
    if (r_.value_began && r_.name == Name::password && !r_.in_quotes && starts_anew(chars_))
      r_ = {};
    if (std::size_t from = 0; r_.in_quotes) {
      if (close_quotes(0, from)) walk(from);
    } else if (!whole_word_went()) {
      walk(0);
    }
    return {text(), r_};
  }

 private:
  static std::string_view host_of(std::string_view core) { return core.substr(0, core.find(':')); }

  // Hides the part of the word that `hidden`, a view into chars_, came from.
  void hide(std::string_view hidden) {
    if (hidden.empty()) return;
    const auto from = static_cast<std::size_t>(hidden.data() - chars_.data());
    hidden_.emplace_back(decoded_.at[from], decoded_.at[from + hidden.size()]);
  }

  // The word with what went replaced, each part where it stood.
  std::string text() {
    std::ranges::sort(hidden_);
    std::string out;
    std::size_t at = 0;
    for (const auto& [begin, end] : hidden_) {
      if (end <= at) continue;
      if (begin >= at) out.append(word_.substr(at, begin - at)).append("<verborgen>");
      at = end;
    }
    return out.append(word_.substr(at));
  }

  // The value in open quotes from `start` to the closing quote, hidden;
  // false when the word ends first (the value goes on in the next one).
  // `after` is where the rest of the word starts.
  bool close_quotes(std::size_t start, std::size_t& after) {
    const std::size_t close = chars_.find('"', start);
    const std::string_view value = chars_.substr(start, close - start);
    const std::string_view core = alnum_core(value);
    hide(core.empty() ? signs_value(value) : core);
    if (close == std::string_view::npos) {
      r_ = {r_.name, true, true};
      return false;
    }
    r_ = {};
    after = close + 1;
    return true;
  }

  // The word whole as a token, or as the value of the name before it.
  bool whole_word_went() {
    std::string_view secret = secret_core(chars_);
    if (secret.empty()) secret = named_value_core(chars_, r_.name);
    if (secret.empty()) return false;
    hide(secret);
    r_ = r_.name == Name::none ? Reading{} : Reading{r_.name, true, false};
    return true;
  }

  // name=token, name:token, user|uuid|token, <token>value</token>, a query's
  // a=token&b=1, lists and quoted values in one word: each piece between
  // characters that cannot stand in a token is tested on its own, so the
  // names stay readable and the secret goes; a value right after a name of a
  // secret goes whatever its length.
  void walk(std::size_t at) {
    std::string glued;
    bool after_invisible = false;
    Name last_value_of = Name::none;
    while (at <= chars_.size()) {
      std::size_t end = at;
      while (end < chars_.size() && is_token_char(chars_[end])) ++end;
      const std::string_view piece = chars_.substr(at, end - at);
      const char before = at > 0 ? chars_[at - 1] : '\0';
      const char next = end < chars_.size() ? chars_[end] : '\0';
      if (!after_invisible) glued.clear();
      glued += piece;
      if (!piece.empty()) {
        if (r_.name == Name::password && before == '"') {
          // A quoted password runs to its closing quote, over escaped ones.
          if (!close_quotes(at, end)) return;
          last_value_of = Name::none;
          at = end;
          after_invisible = false;
          continue;
        }
        last_value_of = read_piece(piece, glued, next);
        if (const auto signs = password_of_signs(end)) {
          last_value_of = signs->hidden ? Name::password : Name::none;
          r_ = {};
          end = signs->end;
        }
      }
      if (end == chars_.size()) break;
      after_invisible = chars_[end] == kInvisible;
      at = end + 1;
    }
    // A word that ends in a value goes on into the next word with it.
    if (r_.name == Name::none && last_value_of != Name::none) r_ = {last_value_of, true, false};
  }

  // A password in this word right after its name ("password=", the name
  // ending at `name_end`) that holds no letter or digit, such as
  // "!@#$%^&*()", is no piece of token characters: it runs to the end of the
  // word, or to a "&", ";" or "," that starts a name of its own, and goes
  // unless it is a mask. None for any other value.
  struct SignsValue {
    std::size_t end;
    bool hidden;
  };
  std::optional<SignsValue> password_of_signs(std::size_t name_end) {
    if (r_.name != Name::password || name_end + 1 >= chars_.size() ||
        (chars_[name_end] != '=' && chars_[name_end] != ':') || chars_[name_end + 1] == '"')
      return std::nullopt;
    std::size_t stop = name_end + 1;
    const auto ends_value = [&](std::size_t at) {
      return std::string_view("&;,").find(chars_[at]) != std::string_view::npos &&
             starts_anew(chars_.substr(at + 1));
    };
    while (stop < chars_.size() && !ends_value(stop)) ++stop;
    const std::string_view value = chars_.substr(name_end + 1, stop - name_end - 1);
    if (!alnum_core(value).empty()) return std::nullopt;
    const std::string_view hidden = signs_value(value);
    hide(hidden);
    return SignsValue{stop, !hidden.empty()};
  }

  // One piece: hidden or not, and what it names. Answers the name whose
  // value it was when it went as one.
  Name read_piece(std::string_view piece, std::string_view glued, char next) {
    if (r_.name == Name::cookies) {
      // Every cookie's value goes, its name stays.
      if (next != '=') hide(alnum_core(piece));
      return Name::none;
    }
    std::string_view hidden = secret_core(piece);
    Name value_of = Name::none;
    if (hidden.empty()) {
      hidden = named_value_core(piece, r_.name);
      if (!hidden.empty()) value_of = r_.name;
    }
    if (!hidden.empty()) {
      hide(hidden);
    } else {
      for (std::string_view segment : secret_segments(piece)) hide(segment);
    }
    // A value without letters or digits ("******") ends a name too.
    r_ = {piece_names(piece, glued, next, r_.name), false, false};
    return value_of;
  }

  std::string_view word_;
  Decoded decoded_;
  std::string_view chars_;
  Reading r_;
  // Byte ranges of word_ that go.
  std::vector<std::pair<std::size_t, std::size_t>> hidden_;
};

// One word, read on from what the words before it left.
ReadWord redact_word(std::string_view word, Reading before) {
  ReadWord read = WordReader(word, before).read();
  // Last, so that the hidden password is not read as a value of its own.
  read.text = hide_address_passwords(read.text);
  return read;
}

// Whether the state after a line's last word reaches into the next line: a
// line that ends in the name of a password ("Wachtwoord:") has it on the next.
Reading carried_over_line(const Reading& after, std::string_view last_word) {
  const bool open_name = after.name == Name::password && !after.value_began &&
                         (last_word.ends_with(':') || last_word.ends_with('='));
  return open_name ? after : Reading{};
}

// The option "-p" of the programs that take a password with it: glued to
// it ("mysql -pgeheim"; a "-p" alone makes mysql ask for one, and the word
// after it names a database), and for sshpass also as the next word
// ("sshpass -p geheim"). Elsewhere "-p" is an ordinary option ("mkdir -p",
// "ssh -p 22", "java -p <modules>"), so only the words after such a
// program's name are read so, up to its password.
class PasswordOption {
 public:
  // The word as it goes out when it is, or holds, that password.
  std::optional<std::string> hidden(std::string_view word) {
    if (word.empty()) return std::nullopt;
    if (state_ == State::next_word) {
      state_ = State::none;
      return "<verborgen>";
    }
    if (const State program = program_of(word); program != State::none) {
      state_ = program;
      return std::nullopt;
    }
    if (state_ == State::none || !word.starts_with("-p")) return std::nullopt;
    if (word.size() > 2) {
      state_ = State::none;
      return "-p<verborgen>";
    }
    if (state_ == State::glued_or_next) state_ = State::next_word;
    return std::nullopt;
  }

 private:
  enum class State { none, glued, glued_or_next, next_word };

  static State program_of(std::string_view word) {
    std::string_view name = alnum_core(word);
    name.remove_prefix(name.rfind('/') + 1);  // the program's name without its folder
    if (name == "sshpass") return State::glued_or_next;
    static constexpr std::string_view kGlued[] = {"mysql", "mysqldump", "mysqladmin", "mariadb"};
    return std::ranges::find(kGlued, name) != std::end(kGlued) ? State::glued : State::none;
  }

  State state_ = State::none;
};

}  // namespace

std::string redact_log_line(std::string_view word) { return redact_word(word, {}).text; }

std::string redact_log_text(std::string_view text, std::string_view user_name) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  const bool replace_user = user_name.size() >= 2;
  const std::string back = "\\" + std::string(user_name) + "\\";
  const std::string slash = "/" + std::string(user_name) + "/";
  Reading reading;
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
    // ("=", ":", "->") passes that on, and so does a value that went: a
    // secret split into words loses every made-up word of it, a passphrase
    // every word up to one that starts something of its own.
    std::string_view last_word;
    PasswordOption option;
    auto emit = [&](std::string_view word) {
      if (auto hidden = option.hidden(word)) {
        out += *hidden;
        return;
      }
      ReadWord read = redact_word(word, reading);
      out += read.text;
      // A word without letters or digits passes the name on, unless it was
      // the value ("!@#$"), but may close the quotes of a value.
      if (alnum_core(word).empty() && !reading.in_quotes && read.text == word) return;
      reading = read.after;
      last_word = word;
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
    reading = carried_over_line(reading, last_word);
  }
  return out;
}

}  // namespace logupload
