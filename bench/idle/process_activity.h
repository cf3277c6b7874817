#pragma once

#include <QtGlobal>

namespace movola::bench {

// How much a process has run, as the kernel counts it (/proc), summed over its threads that are
// alive when read.
struct ProcessActivity {
    qint64 cpuUs = 0;           // time on a processor (user + system), in microseconds
    qint64 contextSwitches = 0; // voluntary + involuntary

    static ProcessActivity of(qint64 pid);
    ProcessActivity operator-(const ProcessActivity &earlier) const {
        return {cpuUs - earlier.cpuUs, contextSwitches - earlier.contextSwitches};
    }
};

} // namespace movola::bench
