/* A library whose constructor hands control to the test while the loader is
   still busy loading it. */
void hold_during_load(void);

__attribute__((constructor)) static void hold(void) { hold_during_load(); }
