#pragma once
// Texts that name what keeps a secret: Windows' secure storage there, elsewhere a key the program
// keeps for the user (platform/data_protection.h). `VARNOK_PLATFORM_TEXT(windows, elsewhere)`
// picks the literal for the platform being built.
#include <QtGlobal>

#if defined(Q_OS_WIN)
#define VARNOK_PLATFORM_TEXT(windows, elsewhere) windows
#else
#define VARNOK_PLATFORM_TEXT(windows, elsewhere) elsewhere
#endif
