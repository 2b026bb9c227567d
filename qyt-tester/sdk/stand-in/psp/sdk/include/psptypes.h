/* Stands in for the SDK's psptypes.h in the tests: the type the tester meets. */
#ifndef STAND_IN_PSPTYPES_H
#define STAND_IN_PSPTYPES_H

typedef unsigned int SceSize;

#endif
