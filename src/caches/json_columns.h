#pragma once
// The cache's most common JSON list columns (price levels, the text lists
// of images and ids, and the models' record lists) read straight into the
// model's types. The cache writes these columns itself, so nearly every
// stored text has one plain form: objects with the known names, strings
// without escapes.
// That form is read in one pass with no tree and no temporary list; any other
// text (escapes, unknown names, the positional form, malformed JSON) is read
// by the strict reader (cache_json.h), so the result is the same for every
// stored value: the decoded list, or an empty one when the text or any
// element does not decode. The text must be valid UTF-8 (as a cache column
// read with RowReader is). Each list is sized to its elements.
#include <string_view>
#include <vector>

#include "model/view_rows.h"

namespace brovask {

// A list of price levels: objects of rowId (text), firmId, firmName,
// groupName and firmCode (text or null, may be missing), ourPrice (number)
// and purchasePrice (number or null, may be missing).
void read_price_levels(std::string_view text, std::vector<PriceLevel>& out);

// A list of texts.
void read_text_list(std::string_view text, TextList& out);

// A model's functions (objects of icon and label), specs (label and value)
// and options (name, and values: a list of texts); every member a text
// unless said otherwise, and none may be missing.
void read_model_functions(std::string_view text, std::vector<ModelFunction>& out);
void read_model_specs(std::string_view text, std::vector<ModelSpec>& out);
void read_model_options(std::string_view text, std::vector<ModelOption>& out);

}  // namespace brovask
