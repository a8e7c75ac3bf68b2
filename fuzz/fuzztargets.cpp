/*
 * Exercises three file readers with arbitrary bytes by putting the bytes on disk first. Each entry
 * writes its input into a fresh temporary directory, runs the loader on it and lets the directory
 * go when its scratch object leaves scope. Two of them then write a file out of whatever state the
 * load left, so saving is exercised too.
 */
#include "fuzz/fuzztargets.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/soundfile.h"
#include "settings/inifile.h"
#include "settings/lngfile.h"
#include "settings/optionen.h"

namespace sonavix::fuzz {

namespace {

// A private directory for one input, removed afterwards.
class scratch {
 public:
  scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonavix-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern itself, so the name is taken after the call. On
    // failure dir_ stays empty, which the destructor reads as nothing to remove.
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // A copy would remove the same directory a second time, possibly under an object still using it.
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  std::filesystem::path put(const std::string& name, std::span<const std::uint8_t> data) const {
    const std::filesystem::path file = dir_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // The stream is closed on return, so the bytes are on disk before a loader opens the file.
    return file;
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace

void configbytes(std::span<const std::uint8_t> data) {
  const scratch s;
  const std::filesystem::path file = s.put("config.dat", data);
  toptions form;
  std::atomic<double> shiftfreq{0.0};
  inifile ini(form, shiftfreq);
  ini.startupload(file);
  ini.loadconfig(0x40, file);
  ini.saveconfig(file);
}

void langbytes(std::span<const std::uint8_t> data) {
  const scratch s;
  s.put("sprache.lng", data);
  toptions form;
  loadlanguage(form, s.dir());
  writelangtemplate(form, s.dir());
}

void soundbytes(std::span<const std::uint8_t> data) {
  const scratch s;
  const std::filesystem::path file = s.put("input.wav", data);
  soundreader reader;
  // A non-empty result from open ends the run.
  if (!reader.open(file.string()).empty()) return;
  std::array<std::int16_t, 1024> block{};
  std::size_t total = 0;
  // Bounds the work for long input: with full blocks of 1024 the loop ends after 64 reads.
  while (total < (std::size_t{1} << 16)) {
    const std::size_t n = reader.read(block);
    if (n == 0) break;
    total += n;
  }
}

}  // namespace sonavix::fuzz
