#pragma once

#include <QString>

namespace movola::test {
class PlatformSimProcess;
}

namespace movola::bench {

// Logs the simulator's demo person in through the program's own login (AuthNotifier over
// AuthService), into the keychain, database and preferences that movola reads at its next start,
// as if the person had logged in during an earlier run. LOCALAPPDATA must name the data folder
// movola will use.
class DemoLogin {
public:
    static bool run(const test::PlatformSimProcess &sim, QString *error);
    // The person has seen the warning that follows a break window closed by hand before; without
    // this, the first close would bring the main window up.
    static void markCloseWarningSeen();
};

} // namespace movola::bench
