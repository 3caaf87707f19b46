// KyComDS4: the in-process COM server of document sources, converters and the full-text
// index server. It carries its own build of the shared kernel parts, so its program
// definition is its own; only the server's exports leave the library.
#include "kernel/Appdef.h"
