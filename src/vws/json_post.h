#pragma once

#include "vws/create_target_body.h"

namespace arcon::vws {

// The tool's name for the create-target body: always with its active flag.
using JsonPost = CreateTargetBody;

}  // namespace arcon::vws
