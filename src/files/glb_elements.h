#pragma once
// The 3D element codes of one module family of the Hendrak partner, read
// from the family's "glb" folder below the dataset folder's models path.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "state/app_state.h"

namespace brovask {

// The models path below the dataset folder, written with "/".
inline constexpr std::string_view hendrak_models_path = "seed-data/Companies final product/hendrak/data/models";

// The sorted, distinct element codes of `family` (reduced to its ASCII
// letters and digits). The models path, the family folder and its "glb"
// folder are found ignoring letter case; file names must begin with
// "HENDRAK_" and end with ".glb" exactly. Every problem answers [].
Result<nlohmann::json> glb_elements(AppState& state, std::string family);

}  // namespace brovask
