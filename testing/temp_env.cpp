#include "testing/temp_env.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testkit {

namespace fs = std::filesystem;

TempEnv::TempEnv() {
  std::string tmpl = (fs::temp_directory_path() / "tm-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const auto& p : {home(), data_home(), config_home(), runtime_dir(), tmp_dir()})
    fs::create_directories(p);
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
  set("HOME", home().string());
  set("XDG_DATA_HOME", data_home().string());
  set("XDG_CONFIG_HOME", config_home().string());
  set("XDG_RUNTIME_DIR", runtime_dir().string());
  set("TMPDIR", tmp_dir().string());
}

TempEnv::~TempEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

void TempEnv::set(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Sized once from the file where it has a size: a string stream grows its
  // buffer step by step, and each step of a file of megabytes touched fresh
  // pages, which made reading the tests' large files most of their time.
  std::string out;
  std::error_code ec;
  if (const auto size = fs::file_size(path, ec); !ec) out.reserve(size);
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    out.append(chunk, static_cast<std::size_t>(in.gcount()));
  return out;
}

}  // namespace testkit
