// The page's data: everything the page shows, as one JSON document built from
// the model's contents. The page's script draws from it and nothing else.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "report/model_contents.h"

namespace qv::report {

// The formula in Hill order (C, H, then alphabetical; without carbon all
// alphabetical); an atom whose mass fits no element counts as "X".
std::string formulaOf(const ModelContents& model);

nlohmann::json pageData(const ModelContents& model);

// The JSON text as it stands in the page: compact, and "</" written "<\/" so
// that no text in it can end the script element holding it.
std::string pageDataText(const nlohmann::json& data);

// A float as the JSON number of its shortest decimal text: 1.1f is written
// 1.1, not 1.100000023841858. The same text on every platform.
double jsonReal(float value);

}  // namespace qv::report
