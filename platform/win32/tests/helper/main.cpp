// Helper program for the two-process tests of the Win32 stand-in.
#include <windows.h>

int main() { return 0; }
