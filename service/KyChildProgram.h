// The main program as the service's own child: started directly, never through a shell,
// stopped by SIGTERM, and reaped once it has ended, so no ended child is left behind.
#pragma once

#include "service/KyServiceWindows.h"

#include <sys/types.h>

class KyChildProgram final : public KyProgramLauncher {
public:
    int Launch(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) override;
    void Reap(bool wait) override;
    void Stop() override;

private:
    pid_t child_ = 0;
};

// The real clock and the control signals.
class KySystemClock final : public KyServiceClock {
public:
    int64_t NowMs() override;
    ServiceControlCode WaitForControl(int timeoutMs) override;
};
