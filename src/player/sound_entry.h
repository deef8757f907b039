// The sound driver the player installs: the looping-buffer driver, or with
// /Z the header-queue driver.
#pragma once
#include "sound/sound.h"

SndDriverEntry player_sound_entry(int use_waveout);
