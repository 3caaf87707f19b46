// The main program as the service's own children: started directly, never through a shell,
// stopped by SIGTERM, and reaped once they have ended, so no ended child is left behind. Every
// child started is kept until it has ended: a slow start whose window the watch did not find
// is started again, and the first one is still stopped with the rest.
#pragma once

#include "service/KyServiceWindows.h"

#include <sys/types.h>
#include <vector>

class KyChildProgram final : public KyProgramLauncher {
public:
    int Launch(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) override;
    void Reap(bool wait) override;
    void Stop() override;

private:
    std::vector<pid_t> children_;
};

// The real clock and the control signals.
class KySystemClock final : public KyServiceClock {
public:
    int64_t NowMs() override;
    ServiceControlCode WaitForControl(int timeoutMs) override;
};
