// The libraries' diagnostics told from everything else on stderr: a table of lines as the libraries
// and the programs write them.
#include "platform/librarylog.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavix::test {
namespace {

// Hands sample stderr lines to librarynoise one at a time and compares its verdict with the one
// stored beside each line. The parameterized fixture turns each row into its own test case, so a
// misjudged line fails alone.
struct line {
  const char* text;
  // True for an audio library's diagnostic, false for a line that must not be taken for one.
  bool noise;
};

class librarylines : public ::testing::TestWithParam<line> {};

TEST_P(librarylines, AreToldFromTheProgramsOwn) {
  const std::string text = GetParam().text;
  // The length counts the newline that ends each row.
  EXPECT_EQ(librarynoise(text.data(), text.size()), GetParam().noise) << text;
}

// The QXcbConnection row reports a failed connection much as the "Cannot connect to server socket"
// row does, yet expects false: such wording alone must not make a line noise.
INSTANTIATE_TEST_SUITE_P(
    librarylog, librarylines,
    ::testing::Values(
        line{"Expression 'alsa_snd_pcm_poll_descriptors_revents( self->pcm, pfds, self->nfds, "
             "&revents )' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3665\n",
             true},
        line{"ALSA lib confmisc.c:855:(parse_card) cannot find card '0'\n", true},
        line{"Cannot connect to server socket err = No such file or directory\n", true},
        line{"jack server is not running or cannot be started\n", true},
        line{"JackShmReadWritePtr::~JackShmReadWritePtr - Init not done for -1, skipping unlock\n",
             true},
        line{"sonavix-filter: warning: no sound: the input device 'default' stopped; trying "
             "again every second\n",
             false},
        line{"sonavix: No input: there is no default input device\n", false},
        line{"==1234==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n", false},
        line{"QXcbConnection: Could not connect to display\n", false}));

}  // namespace
}  // namespace sonavix::test
