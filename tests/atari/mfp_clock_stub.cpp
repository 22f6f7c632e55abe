// Defines the CPU cycles per MFP clock that the timer periods scale by, starting at the default
// clocks' ratio of 3.25.
double CyclesPerMFPClock = 3.25;
