/* Stands in for the SDK's pspctrl.h in the tests: the controller sample. */
#ifndef STAND_IN_PSPCTRL_H
#define STAND_IN_PSPCTRL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SceCtrlData {
    unsigned int TimeStamp;
    unsigned int Buttons;
    unsigned char Lx, Ly;
    unsigned char Rsrv[6];
} SceCtrlData;

int sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count);

#ifdef __cplusplus
}
#endif

#endif
