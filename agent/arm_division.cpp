// ARM's EABI has no divide instruction before ARMv7; the compiler's helpers
// call these when asked to divide by zero. The compiler's runtime would
// raise a signal, which is no call of the handheld's platform: the agent
// answers as the EABI allows, with the value the division returns (0 here;
// the agent never divides by zero on purpose).
extern "C" int __aeabi_idiv0(int) { return 0; }
extern "C" long long __aeabi_ldiv0(long long) { return 0; }
