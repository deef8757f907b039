// The sound driver the player installs: the looping-buffer driver, or with
// /Z the header-queue driver.
#pragma once
#include "sound/sound.h"

SndDriverEntry player_sound_entry(int use_waveout);
// Silence that pushes the last of a file's sound through that driver: a
// little more than the driver holds, so the wait at the end stays short.
uint32_t player_play_out_ms(int use_waveout);
