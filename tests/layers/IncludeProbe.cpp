// Compiled by tests/layers with one floor's include folders: DARA_PROBE_HEADER names the
// header the floor reaches for.
#include DARA_PROBE_HEADER

int main()
{
    return 0;
}
