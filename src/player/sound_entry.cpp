#include "player/sound_entry.h"

SndDriverEntry player_sound_entry(int /*use_waveout*/)
{
    return nullptr;
}
