// The control centre's parts as the application interface asks for them: the forms that
// exist, and the program's stand-ins for those that do not yet.
#pragma once

#include "core/KyUIDialogs.h"

#include <memory>

std::unique_ptr<IKyUIParts> MakeControlCentreParts();
