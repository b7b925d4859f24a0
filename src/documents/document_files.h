#pragma once
// Issued documents as files on the operator's machine: saved into the
// user's download folder under a name that never replaces anything, or
// written privately and opened with the desktop's default application for
// HTML. Neither needs a signed-in operator. The model is read only to copy
// the document's row; all file work happens after "projection lock" is
// released.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/projection_store.h"
#include "state/app_state.h"

namespace brovask {

// The folder, inside the user's runtime folder, that opened documents are
// written to; private to the user (0700).
inline constexpr std::string_view kDocumentsFolderName = "brovask-desk-documents";

// A copy of the row whose key is `document_id`, byte for byte; the caller
// holds "projection lock".
std::optional<DocumentView> find_document(const KeyedMap<DocumentView>& documents, std::string_view document_id);

// The document's bytes: "document content is not valid base64: <fault>".
Result<std::string> document_bytes(std::string_view content_b64);

// Saves the document into the user's download folder under its name, or
// the first free "<stem>-n.html", each tried by exclusive creation so that
// nothing existing is replaced and two downloads never share a file.
// Answers the full path written.
Result<std::string> document_download(AppState& state, std::string documentId);

// Writes the document into the private documents folder (a new file renamed
// over any earlier copy of the name) and hands it to the default
// application; does not wait for it.
Result<void> document_open(AppState& state, std::string documentId);

}  // namespace brovask
