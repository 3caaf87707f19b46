// QkyService's entry: the service host that starts Kestro4 and passes service control to it.
// The control centre it drives is not part of this build yet, so it refuses to run.
#include "platform/win/Console.h"

int main() {
    WriteErrorLine("QkyService: the control centre this service starts is not built yet");
    return 1;
}
