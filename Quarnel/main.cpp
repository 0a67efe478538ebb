// Entry of the station program. The steps run on the main thread in a fixed
// order (startup.h); the services made here live until the process ends.
#include "startup.h"

int main(int argc, char** argv)
{
    return startup::run(argc, argv);
}
