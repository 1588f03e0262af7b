// Entry point of the Windows executable of the build without the Qt shell: it exists to
// carry the executable's resources and starts nothing.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
