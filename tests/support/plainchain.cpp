/*
 * Runs one block of samples in place through the IIR bank, FIR filter, tone filter, hum comb, peak
 * filter, noise reduction, level meter and frequency shift, each worked out sample by sample in
 * plain scalar loops. The setup calls turn the published values into coefficients and limits, and
 * the block calls read the same values again for their switches, so setup has to come first.
 * Filter designs come from the shared design code; the arithmetic on the samples is done here.
 * Histories, phases and envelopes stay in the stage objects from block to block, so blocks must
 * arrive in stream order.
 */
#include "tests/support/plainchain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/firfilter.h"
#include "filters/freqtune.h"

namespace sonavix::test {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double fs = samplerate;

}  // namespace

// ---- IIR bank

void plainiir::setup(const published_values& v) { designer_.iirsetup(v, designlock_); }

double plainiir::section(const iirsection& c, double b1, double b2, hist& h, double x) {
  // Cascades: (x + b1 x1 + x2 - ...) with b1 = +-2; band sections (b1 = 0, b2 = -1): x - x2 - ...
  // The sum times 1 / a0, as the bank computes it.
  const double y = b1 == 0.0
                       ? (x - h.x2 - c.a1 * h.y1 - c.a2 * h.y2) * (1.0 / c.a0)
                       : (x + b1 * h.x1 + b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2) * (1.0 / c.a0);
  // Outputs and inputs move back one place, older slot first; the other order would copy the new
  // value into both slots.
  h.y2 = h.y1;
  h.y1 = y;
  h.x2 = h.x1;
  h.x1 = x;
  return y;
}

// Locks a sine to the sign of the band's output over one block and returns f scaled by the sum of
// the frequency factors over 1024. k is the cotangent of pi f / (4 fs), which puts the bilinear
// second-order low-pass of the loop at a quarter of f. f must be above 0, or k is not finite.
double plainiir::track(pll& p, const std::array<double, blocksize>& band, double f) {
  const double k = 1.0 / (std::sin(std::numbers::pi * f / (4.0 * fs)) /
                          std::cos(std::numbers::pi * f / (4.0 * fs)));
  const double d0 = k * k + 1.4 * k + 1.0, d1 = 2.0 - 2.0 * k * k, d2 = k * k - 1.4 * k + 1.0;
  // The loop's phase and loop filter in the order the tracking loop computes them: the factor
  // times the counter's phase at f, and the filter's sum times 1/d0 (its output) and times 0.2/d0
  // (the factor's part).
  const double w = twopi * f / fs;
  double sum = 0.0;
  for (int t = 0; t < blocksize; ++t) {
    const double phase = p.factor * (w * static_cast<double>(p.counter)) + p.phaseoffset;
    p.counter = p.counter + 1;
    // Wrapping keeps the phase small without a jump: at 7.1 the offset becomes about 0.817 and the
    // counter 1, so the next sample lies one step past this one. This sample still uses 7.1, whose
    // sine is the same up to rounding.
    if (phase > 7.0) {
      p.phaseoffset = phase - twopi;
      p.counter = 1;
    }
    const double s = iirpll::sine(phase);  // glibc's sine, as the loop takes it
    const double d = band[t] >= 1.0 ? s : -s;
    hist& h = p.loop;
    const double filtersum = d + (((2.0 * h.x1 + h.x2) - d1 * h.y1) - d2 * h.y2);
    h.y2 = h.y1;
    h.y1 = filtersum * (1.0 / d0);
    h.x2 = h.x1;
    h.x1 = d;
    // The loop filter passes a constant unchanged, so a steady detector value of 0.5 settles at a
    // factor of 1.1.
    p.factor = 1.0 + filtersum * (0.2 / d0);
    sum = sum + p.factor;
  }
  return sum / 1024 * f;
}

void plainiir::block(blockspan x, const published_values& v) {
  const auto& tpk = designer_.tpkoeff();
  const auto& hpk = designer_.hpkoeff();
  const auto& b1k = designer_.bf1koeff();
  const auto& b2k = designer_.bf2koeff();
  // A leading a0 of 0 keeps a filter out even when its switch is on, since section() divides by
  // a0.
  const bool tpein = v.on(ctl::Tpein) && tpk[0].a0 != 0.0;
  const bool hpein = v.on(ctl::hpein) && hpk[0].a0 != 0.0;
  const bool bf1ein = v.on(ctl::bf1ein) && b1k[0].a0 != 0.0;
  const bool bf2ein = v.on(ctl::bf2ein) && b2k[0].a0 != 0.0;
  const bool bf1sperr = v.on(ctl::bf1sperr);
  const bool bf2sperr = v.on(ctl::bf2sperr);
  const int tpord = std::clamp(v.get(ctl::tpord), 1, 5);
  const int hpord = std::clamp(v.get(ctl::hpord), 1, 5);
  // Two pass bands are added instead of chained. Band 1 then leaves x alone, so that band 2
  // filters the same input; in the other combinations band 2 works on what band 1 left in x.
  const bool parallel = bf1ein && !bf1sperr && bf2ein && !bf2sperr;

  if (tpein) {
    for (int t = 0; t < blocksize; ++t) {
      double s = x[t];
      for (int k = 0; k < tpord; ++k) s = section(tpk[k], 2.0, 1.0, tp_[k], s);
      x[t] = s;
    }
  }
  if (hpein) {
    for (int t = 0; t < blocksize; ++t) {
      double s = x[t];
      for (int k = 0; k < hpord; ++k) s = section(hpk[k], -2.0, 1.0, hp_[k], s);
      x[t] = s;
    }
  }
  if (bf1ein) {
    for (int t = 0; t < blocksize; ++t)
      bf1out_[t] =
          2.0 * section(b1k[1], 0.0, -1.0, bf1_[1], section(b1k[0], 0.0, -1.0, bf1_[0], x[t]));
    for (int t = 0; t < blocksize; ++t) {
      if (bf1sperr) {
        x[t] = x[t] - bf1out_[t];
      } else if (!parallel) {
        x[t] = bf1out_[t];
      }
    }
  }
  if (bf2ein) {
    for (int t = 0; t < blocksize; ++t)
      bf2out_[t] =
          2.0 * section(b2k[1], 0.0, -1.0, bf2_[1], section(b2k[0], 0.0, -1.0, bf2_[0], x[t]));
    for (int t = 0; t < blocksize; ++t) {
      if (parallel) {
        x[t] = bf1out_[t] + bf2out_[t];
      } else if (bf2sperr) {
        x[t] = x[t] - bf2out_[t];
      } else {
        x[t] = bf2out_[t];
      }
    }
  }
  // Tracking reads the band outputs of this block, so it follows the filtering, and a redesign
  // first affects the next block.
  const iirfilter::bandinput in1 = iirfilter::band1(v);
  const iirfilter::bandinput in2 = iirfilter::band2(v);
  if (in1.rast) designer_.bf1rastfreq.store(track(pll1_, bf1out_, in1.freq));
  if (in2.rast) designer_.bf2rastfreq.store(track(pll2_, bf2out_, in2.freq));
  if (in1.rast || in2.rast) designer_.banddesign(in1, in2);
}

// ---- FIR

void plainfir::setup(const published_values& v) {
  const firsettings s = firsettings::from(v);
  if (!s.anyon()) {
    h_.clear();
    delay_.clear();
    return;
  }
  tfirfilter f;
  firdesign(f, samplerate, s);
  h_.assign(f.coefficients().begin(), f.coefficients().end());
  // Samples already in the line survive a new design. The newest is at index 0, so a shorter
  // filter drops the oldest ones and a longer one gets zeros behind them.
  delay_.resize(h_.size(), 0.0);
}

void plainfir::block(blockspan x, const published_values& v) {
  if (h_.empty()) return;
  if (!(v.on(ctl::CheckBox4) || v.on(ctl::CheckBox8) || v.on(ctl::CheckBox9) ||
        v.on(ctl::CheckBox12)))
    return;
  const std::size_t n = h_.size();
  for (double& s : x) {
    delay_[0] = s;
    double y = 0.0;
    for (std::size_t t = 0; t < n; ++t) y += delay_[t] * h_[t];
    // Runs from the oldest end down, so that no sample is overwritten before it has moved.
    for (std::size_t t = n - 1; t > 0; --t) delay_[t] = delay_[t - 1];
    s = y;
  }
}

// ---- hum

void plainhum::setup(const published_values& v) {
  const int mode = v.get(ctl::RadioGroup1);
  if (mode <= 0) {
    exists_ = false;
    return;
  }
  // Switching on after mode 0 starts from fresh state; a change between running modes keeps the
  // history and the period.
  if (!exists_) {
    *this = plainhum{};
    exists_ = true;
  }
  const double pos = std::clamp(v.get(ctl::TrackBar6), 10, 1000);
  // Mode 4 sets the period outright, and its limits are just those of positions 1000 and 10.
  if (mode == 4) {
    period_ = 11025.0 / pos;
    minperiod_ = 11.025;
    maxperiod_ = 1102.5;
    return;
  }
  const double f = mode == 1 ? 50.0 : mode == 2 ? 60.0 : pos;
  // Five percent either side of the frequency: 50 Hz allows 210 to about 232.1 samples. The period
  // itself is not set here; track() pulls it into this range after the next sample.
  minperiod_ = 11025.0 / (f + 0.05 * f);
  maxperiod_ = 11025.0 / (f - 0.05 * f);
}

double plainhum::combavg(double d) const {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double t = i * d;
    const int n = static_cast<int>(t);
    const double s1 = history_[(writepos_ - n) & 4095];
    const double s2 = history_[(writepos_ - n - 1) & 4095];
    const double v = s2 + (s1 - s2) * ((n + 1) - t);
    sum = sum + v;
  }
  return sum / 4;
}

void plainhum::track() {
  // The negated comparisons also replace a NaN by 1, and the divisions below get no zero.
  if (!(eminus_ >= 1)) eminus_ = 1;
  if (!(eplus_ >= 1)) eplus_ = 1;
  if (!(ecenter_ >= 1)) ecenter_ = 1;
  double r = eplus_ / eminus_;
  // Compares the comb power at both sides with that at the centre. With 600 at each side and 1000
  // in the middle q is 0.36, a clear peak, so the side distance halves; above 0.8 the sides look
  // too much like the centre and move apart.
  const double q = eplus_ * eminus_ / ecenter_ / ecenter_;
  double direction;
  if (r > 1) {
    direction = 1;
  } else {
    direction = -1;
    r = 1 / r;
  }
  // The tenth power makes the step grow quickly with the imbalance, and the cap of 10 holds it to
  // about 0.0028 samples of period per input sample. Equal sides still step the period down a
  // little.
  double g = r * r * r * r * r * r * r * r * r * r;
  if (g > 10) g = 10;
  const double step = direction * g * 0.0001 / 4;
  if (!(q >= 0.5)) {
    delta_ = delta_ / 2;
  } else if (q > 0.8) {
    delta_ = delta_ * 2;
  }
  if (!(delta_ >= 0.1)) delta_ = 0.1;
  if (delta_ > 10) delta_ = 10;
  period_ = period_ + step * 11025 / 1000;
  if (period_ > maxperiod_) period_ = maxperiod_;
  if (!(period_ >= minperiod_)) period_ = minperiod_;
}

double plainhum::filter(double x) {
  // Stored before the combs run, because their first tap is the current sample. track() comes
  // after them, so a new period counts from the next sample on.
  history_[writepos_] = x;
  const double a = combavg(period_ - delta_);
  eminus_ = a * a * 0.001 + 0.999 * eminus_;
  const double b = combavg(period_ + delta_);
  eplus_ = b * b * 0.001 + 0.999 * eplus_;
  const double c = combavg(period_);
  ecenter_ = c * c * 0.001 + 0.999 * ecenter_;
  track();
  writepos_ = (writepos_ + 1) % 4096;
  return x - c;
}

void plainhum::block(blockspan x, const published_values& v) {
  if (v.get(ctl::RadioGroup1) <= 0 || !exists_) return;
  for (double& s : x) s = filter(s);
}

// ---- noise reduction

void plainnoise::block(blockspan x, const published_values& v) {
  if (v.on(ctl::CheckBox3))
    for (double& s : x) s = lms_.filter(s);
  // Floor and gain follow the signal even with the reduction switched off, so their state is
  // current when it comes on. The floor goes first, as the automatic gain divides by its noise
  // level.
  trackfloor(x);
  computegain(x, v);
  if (v.on(ctl::rauschein))
    for (int i = 0; i < blocksize; ++i) x[i] = x[i] * gain[i];
}

void plainnoise::trackfloor(constblockspan x) {
  for (int i = 0; i < blocksize; ++i) {
    const double a = std::abs(x[i]);
    if (a > envpeak) {
      envpeak = a;
    } else {
      envpeak = envpeak * 0.999;
    }
    if (envpeak < floorlevel) {
      floorlevel = envpeak;
    } else {
      // The floor drops at once but takes about 21000 samples to double, so short loud passages
      // hardly lift it.
      floorlevel = floorlevel * 1.000033;
    }
    if (floorlevel < 1000) floorlevel = 1000;
    if (floorlevel > 200000) floorlevel = 200000;
    noiselevel[i] = floorlevel / 20;
  }
}

void plainnoise::computegain(constblockspan x, const published_values& v) {
  const bool automatic = v.on(ctl::rauschauto);
  const double threshold = 32767.0 * std::pow(10.0, (v.get(ctl::rauschpegel) - 40) / 20.0);
  const double k = 200.0 / samplerate;
  const double d = std::exp(-k);
  for (int i = 0; i < blocksize; ++i) {
    const double a = std::abs(x[i]);
    // Both ratios are percentages of full gain. A setting of 20 gives a threshold of 3276.7, and a
    // sample that high yields 100; in automatic mode 100 is reached at five times the tracked
    // floor.
    const double ratio = automatic ? a / noiselevel[i] : a / threshold * 100;
    if (ratio > gainhold) {
      gainhold = ratio;
    } else {
      gainhold = gainhold * 0.999;
    }
    // Holding at least 1 lets the gain sink to about 0.01, not to zero.
    if (gainhold < 1) gainhold = 1;
    gainsmooth = gainhold * k + gainsmooth * d;
    gain[i] = gainsmooth > 100 ? 1.0 : gainsmooth / 100;
  }
}

// ---- level meter

void plainlevel::block(constblockspan in, constblockspan out, const published_values& v) {
  for (int i = 0; i < blocksize; ++i) {
    if (std::abs(in[i]) > inpeak_) {
      inpeak_ = std::abs(in[i]);
    } else {
      inpeak_ = inpeak_ * 0.979;
    }
    if (std::abs(out[i]) > outpeak_) {
      outpeak_ = std::abs(out[i]);
    } else {
      outpeak_ = outpeak_ * 0.979;
    }
    inenv_[i] = inpeak_;
    outenv_[i] = outpeak_;
    if (!(infloor_ >= 1)) infloor_ = 1;
    if (inpeak_ < infloor_) {
      infloor_ = inpeak_;
    } else {
      infloor_ = infloor_ * 1.0021;
    }
    if (!(outfloor_ >= 1)) outfloor_ = 1;
    if (outpeak_ < outfloor_) {
      outfloor_ = outpeak_;
    } else {
      outfloor_ = outfloor_ * 1.0021;
    }
    infloors_[i] = infloor_;
    outfloors_[i] = outfloor_;
  }
  // The modes share inlevel and outlevel, so a new mode starts from the value the last one left.
  // Envelopes and floors above run in every mode and are current when mode 2 is chosen.
  switch (v.get(ctl::Radiolevel)) {
    case 0:
      for (int i = 0; i < blocksize; ++i) {
        if (std::abs(out[i]) > outlevel) {
          outlevel = std::abs(out[i]);
        } else {
          outlevel = outlevel * 0.999;
        }
        if (std::abs(in[i]) > inlevel) {
          inlevel = std::abs(in[i]);
        } else {
          inlevel = inlevel * 0.999;
        }
      }
      break;
    case 1:
      for (int i = 0; i < blocksize; ++i) {
        inlevel = std::sqrt(0.01 * (in[i] * in[i]) + 0.99 * (inlevel * inlevel));
        outlevel = std::sqrt(0.01 * (out[i] * out[i]) + 0.99 * (outlevel * outlevel));
      }
      break;
    case 2:
      for (int i = 0; i < blocksize; ++i) {
        const double rin = inenv_[i] / infloors_[i];
        const double rout = outenv_[i] / outfloors_[i];
        if (rin > inlevel) {
          inlevel = rin;
        } else {
          inlevel = inlevel * 0.99999;
        }
        if (rout > outlevel) {
          outlevel = rout;
        } else {
          outlevel = outlevel * 0.99999;
        }
        if (inlevel < 0.001) inlevel = 0.001;
        if (outlevel < 0.001) outlevel = 0.001;
      }
      break;
    default:
      break;
  }
}

// ---- frequency shift

plainshift::plainshift() {
  thilbert h;
  h.design();
  coeffs_ = h.coeffs;
}

void plainshift::block(blockspan x, const published_values& v, double shiftfreq) {
  if (!v.on(ctl::CheckBox6)) return;
  auto wrap = [](double c) {
    c -= std::floor(c);
    // A tiny negative c can round to exactly 1 after the subtraction; that counts as 0.
    return c < 1.0 ? c : 0.0;
  };
  const double newshift = v.on(ctl::CheckBox5) ? shiftfreq - 5512.5 : shiftfreq;
  // Keeps the oscillator's phase continuous when the frequency changes. Going from 100 to 101 Hz
  // at count 2205 would jump from 20 to 20.2 cycles, so 0.2 is taken off the stored cycles.
  if (std::abs(newshift) != std::abs(shift_))
    phasecycles_ =
        wrap(phasecycles_ + (std::abs(shift_) - std::abs(newshift)) * phasecount_ / 11025.0);
  shift_ = newshift;
  for (double& s : x) {
    const double sign = shift_ >= 0.0 ? 1.0 : -1.0;
    const double phi = twopi * std::abs(shift_) * phasecount_ / 11025.0 + twopi * phasecycles_;
    // The count restarts each 11025 samples, and the cycles run in that time move into the offset:
    // 100.25 Hz adds 0.25.
    if (++phasecount_ == 11025) {
      phasecount_ = 0;
      phasecycles_ = wrap(phasecycles_ + std::abs(shift_));
    }
    history_[0] = s;
    double q = 0.0;
    for (int j = 0; j < 257; ++j) q += history_[j] * coeffs_[j];
    for (int i = 255; i >= 0; --i) history_[i + 1] = history_[i];
    // After the advance the position points at the oldest of 129 samples, 128 back. That is the
    // middle of the 257 taps, so p and q are aligned in time.
    delay_[delaypos_] = s;
    delaypos_ = (delaypos_ + 1) % 129;
    const double p = delay_[delaypos_];
    const double a = std::sin(phi) * q;
    const double b = std::cos(phi) * p;
    s = a - sign * b;
  }
}

// ---- the chain

void plainchain::setup(const published_values& v) {
  iir.setup(v);
  fir.setup(v);
  hum.setup(v);
  // Decibels to a power ratio, as the peak filter compares squared errors: 20 gives 100.
  peak.threshold = std::pow(10.0, v.get(ctl::TrackBar9) / 10.0);
}

void plainchain::block(blockspan x, const published_values& v, double shiftfreq) {
  // The stages overwrite x, so the level meter needs this copy of the input to compare with the
  // processed block. The shift runs after the meter and does not show in it.
  const std::array<double, blocksize> dry = [&] {
    std::array<double, blocksize> d{};
    std::copy(x.begin(), x.end(), d.begin());
    return d;
  }();
  iir.block(x, v);
  fir.block(x, v);
  if (v.on(ctl::CheckBox16))
    for (double& s : x) s = tone.filter(s);
  hum.block(x, v);
  if (v.on(ctl::CheckBox7)) {
    // The filter's own count keeps running, so only this block's increase is added.
    const int before = peak.peaks;
    for (double& s : x) s = peak.filter(s);
    peakcount += peak.peaks - before;
  }
  peakcount %= 10000;
  noise.block(x, v);
  level.block(dry, x, v);
  shift.block(x, v, shiftfreq);
}

}  // namespace sonavix::test
