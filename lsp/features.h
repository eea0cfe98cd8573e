// What the server answers about a document: diagnostics, navigation, hover, completion,
// formatting and quick fixes, each from the front end, the checker and the formatter.
#pragma once

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lsp/document.h"

namespace marlun {

using Json = nlohmann::json;

/// What the client said it can take, from its initialize request.
struct ClientFeatures {
    PositionEncoding encoding = PositionEncoding::Utf16;
    bool snippets = false;
    bool markdown = false;
    bool hierarchicalSymbols = false;
};

/// Params that are JSON of the right shape but hold a value the method cannot take (a negative
/// line, say): answered with the invalid-params error and this text.
struct InvalidParams : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A number of the params as an integer in [low, high], out-of-range values clamped; throws a
/// json exception for a value that is no number.
std::int64_t readInteger(const Json& value, std::int64_t low, std::int64_t high);
/// A position of the params ({line, character}); throws a json exception when it is none, and
/// InvalidParams when its line or character is no whole number from 0.
Position readPosition(const Json& position);
Json positionJson(Position position);
Json rangeJson(const Document& document, ByteRange bytes, PositionEncoding encoding);

/// The checker's findings as protocol diagnostics.
Json diagnosticsOf(Document& document, const ClientFeatures& client);

// Request handlers: each takes the request's params and gives its result.
Json findDefinition(Document& document, const Json& params, const ClientFeatures& client);
Json findReferences(Document& document, const Json& params, const ClientFeatures& client);
Json documentSymbols(Document& document, const Json& params, const ClientFeatures& client);
Json hoverAt(Document& document, const Json& params, const ClientFeatures& client);
Json completeAt(Document& document, const Json& params, const ClientFeatures& client);
Json formatDocument(Document& document, const Json& params, const ClientFeatures& client);
Json codeActions(Document& document, const Json& params, const ClientFeatures& client);

} // namespace marlun
