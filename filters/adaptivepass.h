// The chain's adaptive stages (tone filter, hum filter, peak filter, noise reduction) over one
// block in a single loop.
//
// Each of these stages is bound by a chain of its own from one sample to the next (a predictor's
// prediction, step and weights; the hum tracker's energies, divisions and period) with little work
// on it, so one stage at a time leaves most of the processor idle. Here every stage runs one sample
// behind the stage before it: at each step of the loop the stages work on different samples, none
// waits for another, and their chains run side by side. Each stage still sees its samples in order
// and computes exactly what its own block routine computes, bit for bit.
#pragma once

#include "audio/waveiounit.h"
#include "filters/humfilter.h"
#include "filters/noisefilter.h"
#include "filters/peakfilter.h"
#include "settings/optionen.h"

namespace sonavix {

// Audio thread, under the chain lock: what noise.toneblock, hum.humblock, peak.peakblock and
// noise.noiseblock do to `block` one after the other, with the same results and the same values
// published (humfreq, peakcount). Allocates nothing, never blocks.
void adaptiveblock(blockspan block, const published_values& v, noisefilter& noise, humfilter& hum,
                   peakfilter& peak);

}  // namespace sonavix
