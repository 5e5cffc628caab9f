// Dies of an access violation. Run under the Wine wrapper, it must come back as a failure;
// if it ever comes back as success, no result of the Windows suite can be trusted.
#include <cstdio>

int main()
{
    std::puts("about to crash");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
