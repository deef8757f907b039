/*
 * Picks the /Z header-queue driver or the looping-buffer driver, and its buffered length plus 100
 * ms.
 */
#include "player/sound_entry.h"

#include "sound/dsound.h"
#include "sound/waveout.h"

SndDriverEntry player_sound_entry(int use_waveout)
{
    return use_waveout ? wout_driver_entry : dsnd_driver_entry;
}

uint32_t player_play_out_ms(int use_waveout)
{
    return (use_waveout ? WOUT_HOLD_MS : DSND_BUFFER_MS) + 100;
}
