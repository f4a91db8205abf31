/*
 * The load and unload entry of the Windows DLL. The library keeps no state
 * that needs setting up or tearing down (the status cell and the stored
 * error handler start as zero), so the entry does nothing but report
 * success. Other platforms, and static builds, need no entry at all.
 */
#if defined(_WIN32) && !defined(VODOV32_STATIC)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}

#endif
