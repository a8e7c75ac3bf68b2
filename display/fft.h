// Spectrum analysis of the display copies of the current block pair: a Hann-windowed radix-2
// transform of both channels (1024 points, bins 0..511 of 10.7666015625 Hz), four smoothings of the
// magnitude spectra, and the strongest frequency and a signal-to-noise estimate of each spectrum.
//
// Magnitudes are on the sample scale: a sine of peak amplitude A on a bin centre gives A in that
// bin and A/2 in its two neighbours. The window (peak 2, mean 1) is evaluated with cos for every
// sample; the transform is the program's own (dsp/radix2fft), whose twiddles are the values
// cos(2 pi k / span) and -sin(2 pi k / span) of each stage. At one analysis per 150 ms display
// tick this costs a few tens of microseconds.
//
// Interface thread only; never on the audio path. Nothing is allocated after construction. The
// spectra and the ratios are smoothing state: they start at zero and are never reset.
#pragma once

#include <array>

#include "dsp/radix2fft.h"
#include "signal/waveiounit.h"

namespace sonavix {

inline constexpr int specsize = blocksize / 2;                                   // bins 0..511
inline constexpr double binwidth = static_cast<double>(samplerate) / blocksize;  // Hz per bin

class fft {
 public:
  fft() { fftinit(); }

  // Builds bitrev (ten-bit reversal of 0..1023).
  void fftinit();
  // Windows dispin and dispout and transforms both into the work arrays.
  void fftcalc(constblockspan dispin, constblockspan dispout);

  // Bins 0..511 of the work arrays into specin and specout; a term that is exactly zero becomes
  // 0.1.
  void magplain();   // "Keine": the magnitude itself
  void magmedium();  // "Mittel": 0.74 * old + 0.25 * magnitude
  void maghigh();    // "Hoch": 0.9 * old + 0.1 * magnitude
  void magpeak();    // "Spitzen": a new peak at once, else 0.8 * old
  // The routine the radio group fftglatt selects by item index (0..3); any other index runs none
  // and the spectra keep their values.
  void magselect(int fftglatt);

  // From specin and specout (bins 1..511): peakfreqin/peakfreqout in Hz (ties keep the lower bin)
  // and the smoothed amplitude ratios snrin/snrout of all energy to that of the input's quiet bins,
  // less one.
  void snrcalc();

  std::array<int, blocksize> bitrev{};

  // Work arrays: the transforms of the last fftcalc, all 1024 bins, natural order.
  std::array<double, blocksize> inre{};
  std::array<double, blocksize> inim{};
  std::array<double, blocksize> outre{};
  std::array<double, blocksize> outim{};

  std::array<double, specsize> specin{};
  std::array<double, specsize> specout{};

  double peakfreqin = 0.0;
  double peakfreqout = 0.0;
  double snrin = 0.0;
  double snrout = 0.0;

 private:
  radix2fft transform_{blocksize};
};

}  // namespace sonavix
