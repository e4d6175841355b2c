// Settings of the implementation: the default Gadu-Gadu server, the version-check host
// and the product's web address. Build-time defaults come from CMake; tests set these
// before they start the program. There is no other way to change them.
#pragma once

extern char UstawieniaSerwerGG[64];      // address of the Gadu-Gadu server
extern int UstawieniaPortGG;             // its port
extern char UstawieniaSerwerWersji[64];  // host of the version-check web service
extern int UstawieniaPortWersji;         // its port
extern char UstawieniaStronaWWW[128];    // the product's web address
