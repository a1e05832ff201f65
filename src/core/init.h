// The module initialisers run once when the library is loaded, in this order.
#pragma once

extern "C" {
void BMslave_init(void);
void BM_init(void);
void drvLED_init(void);
void Net_fd_init(void);
void drvKEYPAD_init(void);
}
