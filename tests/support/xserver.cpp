#include "tests/support/xserver.h"

#include <signal.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace sonavix::test {

xserver::xserver(const std::string& geometry) {
  // -displayfd: Xvfb takes the first free display number and writes it to the descriptor, here
  // its standard output, once it accepts connections. -noreset keeps it up when the last client
  // leaves (the program and the test connect and disconnect in turn).
  server_ = std::make_unique<child>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", geometry, "-fbdir",
                               dir_.path().string(), "-nolisten", "tcp", "-noreset"},
      dir_.file("display"), dir_.file("xvfb.log"));
  for (int i = 0; i < 200; ++i) {
    const std::string text = readtext(dir_.file("display"));
    if (const auto end = text.find('\n'); end != std::string::npos && end > 0) {
      display_ = ":" + text.substr(0, end);
      return;
    }
    if (server_->wait(0.05) >= 0) break;  // Xvfb gave up
  }
  throw std::runtime_error("Xvfb did not come up:\n" + readtext(dir_.file("xvfb.log")));
}

xserver::~xserver() {
  server_->signal(SIGTERM);
  server_->wait(5.0);
}

void xserver::exportdisplay() const {
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace sonavix::test
