/*
 * Supplies the Win32 wording that the platform-neutral code shows: names of the blitting styles
 * and the help lines for the /Z and /B switches. Every caller shares one constant table.
 */
#include "platform/texts.h"

const PlatTexts& plat_texts()
{
    // Built once, at the first call; C++ guarantees a single initialisation even across threads.
    // The name at index n describes the /B n style, for n from 1 to 10.
    static const PlatTexts texts = {
        {
            "",
            "DirectDraw primary surface",
            "DIB Section",
            "DirectDraw YV12 overlay",
            "DirectDraw YUY2 overlay",
            "DirectDraw UYVY overlay",
            "DirectDraw YV12 off-screen surface",
            "DirectDraw YUY2 off-screen surface",
            "DirectDraw UYVY off-screen surface",
            "DirectDraw RGB off-screen video surface",
            "DirectDraw RGB off-screen system surface",
        },
        "    /Z  \t- Use waveOut instead of DirectSound for audio output.\n",
        "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
        "        \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
        "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
        "        \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
        "        \t    10=DirectDraw RGB system memory off-screen.\n",
    };
    return texts;
}
