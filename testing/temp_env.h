#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testkit {

// Gives a test its own HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR
// and TMPDIR under one fresh temporary folder, and puts the old values back
// (and removes the folder) when it goes out of scope.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_home() const { return root_ / "home/.local/share"; }
  std::filesystem::path config_home() const { return root_ / "home/.config"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }
  std::filesystem::path tmp_dir() const { return root_ / "tmp"; }

  // Sets (or with nullopt unsets) a variable for the rest of this object's life.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes `text` to `path`, creating parent folders.
void write_text(const std::filesystem::path& path, const std::string& text);
// Reads the whole file; empty when it does not exist.
std::string read_text(const std::filesystem::path& path);

}  // namespace testkit
