// What the sink binding (kernel_sink.cpp) says of the calls it was asked.
#pragma once

// How many calls the sink refused since the program started, and the first
// of them as "CALL PATH: reason" ("" while none was).
int sinkRefusals(void);
const char* sinkFirstRefusal(void);

// The fault BENCH_SINK_FAULT asks the sink to show, or "" for none; null
// when the variable names no fault the sink knows. sinkFaultNames lists
// them, separated by ", ".
const char* sinkFault(void);
const char* sinkFaultNames(void);
