// An X server of a test program's own for the desktop program's tests: Xvfb with no window manager,
// on a display number Xvfb picks itself among the free ones (no lock or socket left behind by
// another server can be mistaken for it).
#pragma once

#include <memory>
#include <string>

#include "tests/support/pulseserver.h"
#include "tests/support/wavfixture.h"

namespace sonavix::test {

class xserver {
 public:
  // One screen of `geometry` (WIDTHxHEIGHTxDEPTH); Xvfb keeps it in screenfile() as well, an XWD
  // image that a test can read without a connection of its own. Waits until the server answers;
  // throws std::runtime_error with Xvfb's messages when it does not come up.
  explicit xserver(const std::string& geometry = "1024x768x24");
  ~xserver();  // stops the server
  xserver(const xserver&) = delete;
  xserver& operator=(const xserver&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  std::string screenfile() const { return dir_.file("Xvfb_screen0"); }
  // Points this process's DISPLAY at the server (and Qt at X), so its children reach it too.
  void exportdisplay() const;

 private:
  tempdir dir_;
  std::unique_ptr<child> server_;
  std::string display_;
};

}  // namespace sonavix::test
