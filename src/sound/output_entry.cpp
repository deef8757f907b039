/*
 * Returns the header-queue driver's entry when asked for, else the looping-buffer one.
 */
#include "sound/output_entry.h"

#include "sound/dsound.h"
#include "sound/waveout.h"

SndDriverEntry snd_output_entry(int use_waveout)
{
    return use_waveout ? wout_driver_entry : dsnd_driver_entry;
}
