/*
 * Supplies the SDL build's user-facing texts: the display names of the blitting styles, listed in
 * the order of the /B numbers given in the help text, and the help lines for the /Z and /B
 * switches.
 */
#include "platform/texts.h"

const PlatTexts& plat_texts()
{
    // Function-local static: it is built once on the first call, and the returned reference stays
    // valid for the rest of the program.
    static const PlatTexts texts = {
        {
            "",
            "SDL window surface",
            "Memory bitmap",
            "SDL YV12 texture overlay",
            "SDL YUY2 texture overlay",
            "SDL UYVY texture overlay",
            "SDL YV12 texture",
            "SDL YUY2 texture",
            "SDL UYVY texture",
            "SDL RGB texture",
            "SDL RGB memory surface",
        },
        "    /Z  \t- Use the queued sound buffers instead of the looping buffer for audio output.\n",
        "    /B##\t- Blitting style: 0=Automatic, 1=SDL window surface (best quality,\n"
        "        \t    very fast), 2=Memory bitmap (best quality, most compatible), 3=YV12 overlay,\n"
        "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
        "        \t    8=UYVY off-screen, 9=SDL RGB texture off-screen,\n"
        "        \t    10=SDL RGB memory surface off-screen.\n",
    };
    return texts;
}
