/*
 * Forced into every source of the Windows test program. mingw-w64 declares
 * the C runtime's free without the import attribute, so &free in a program
 * built with it names a jump stub of the program's own; redeclared with the
 * attribute (after the runtime's own header), &free is the runtime DLL's
 * entry, as in a program whose headers carry the attribute. That entry is
 * what the library gives the slots its readers make.
 */
#ifndef VODOV32_TESTS_RUNTIME_IMPORTS_H
#define VODOV32_TESTS_RUNTIME_IMPORTS_H

#include <stdlib.h>

#ifdef __cplusplus
#include <cstdlib>
extern "C"
#endif
__declspec(dllimport) void __cdecl free(void *memory);

#endif
