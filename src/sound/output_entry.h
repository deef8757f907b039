// The output driver the player and the tool install: the looping-buffer
// driver, or the header-queue driver (the player's /Z, the tool's --waveout).
#pragma once
#include "sound/sound.h"

SndDriverEntry snd_output_entry(int use_waveout);
