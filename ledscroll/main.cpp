// ledscroll: scrolls a line of text across a chain of MAX7219 LED modules.
#include "ledscroll.h"

int main(int argc, char** argv)
{
    const int status = ledscrollMain(argc, argv);
    ledscrollEndBySignal();
    return status;
}
