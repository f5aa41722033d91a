// A fresh folder under the system's temporary folder (TMPDIR, else /tmp), named from a prefix and removed
// with everything in it when the object goes. Any thread; the object owns the folder.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace oru::test {

class TempFolder {
 public:
  // Throws std::system_error when the folder cannot be made.
  explicit TempFolder(std::string_view prefix = "oru-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make the temporary folder " + pattern);
    folder = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return folder; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return folder / name; }

 private:
  std::filesystem::path folder;
};

}  // namespace oru::test
