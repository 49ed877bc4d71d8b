#pragma once

namespace arcon::vws {

// Classes of the tool with no fields and no operations; they name the tool's editor entries.
class AddVuforiaTarget {};
class ModifyVuforiaTarget {};
class CreateVuforiaToolsConfigurationFile {};

}  // namespace arcon::vws
