// Message dispatch, the server's life cycle and the open documents.
#include "lsp/server.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "lsp/features.h"

namespace marlun {

namespace {

// Error codes of JSON-RPC and of the protocol.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
// Answered to every request other than initialize while no initialize has been handled yet.
constexpr int kServerNotInitialized = -32002;
// Answered to a request whose id appeared in a $/cancelRequest of the same batch or of an earlier
// one.
constexpr int kRequestCancelled = -32800;

// Announced as the sync kind, so the client may send ranged edits, which change() applies one by
// one.
constexpr int kTextDocumentSyncIncremental = 2;
// The message type that log() puts on every window/logMessage.
constexpr int kMessageError = 1;

// Deeper JSON than any message of the protocol is refused before it is parsed, as the library's
// copies and comparisons of a value recurse.
constexpr std::size_t kMaxNesting = 128;

// Counts brackets outside string literals in the raw text, so a body is refused before parsing;
// for example 129 '[' in a row return true at the 129th, while text that is no JSON is left to the
// parser.
bool nestedTooDeeply(std::string_view body) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// What went wrong with params, in the server's own words rather than the JSON library's.
std::string paramsProblem(const Json::exception& error) {
    // The library's what() names the key between the first two single quotes, e.g. "key 'uri' not
    // found" gives: the field "uri" is missing; without a pair of quotes the key is left out.
    if (error.id == 403) { // a key that is not there: "... key 'NAME' not found"
        std::string_view text = error.what();
        std::size_t open = text.find('\'');
        std::size_t close = open == std::string_view::npos ? open : text.find('\'', open + 1);
        if (close != std::string_view::npos) {
            return "the field \"" + std::string(text.substr(open + 1, close - open - 1)) +
                   "\" is missing";
        }
        return "a field is missing";
    }
    // The library numbers its type errors in the 300s; every other id gets the generic text.
    if (error.id >= 300 && error.id < 400) {
        return "a field has the wrong type";
    }
    return "the params are not as the method needs them";
}

// The value at a path of object keys, or null when some step is missing.
const Json* lookup(const Json& value, std::initializer_list<std::string_view> path) {
    // Walks one key per step from the root; a step on anything but an object, an array included,
    // gives null, and an empty path gives the value itself.
    const Json* at = &value;
    for (std::string_view key : path) {
        if (!at->is_object()) {
            return nullptr;
        }
        auto it = at->find(key);
        if (it == at->end()) {
            return nullptr;
        }
        at = &*it;
    }
    return at;
}

// True only for a JSON boolean true: a missing key, a string "true" or a number all count as
// false.
bool flag(const Json& value, std::initializer_list<std::string_view> path) {
    const Json* at = lookup(value, path);
    return at && at->is_boolean() && at->get<bool>();
}

// A null pointer or a non-array holds nothing; items that are not strings are skipped, and the
// match is exact and case-sensitive.
bool listHolds(const Json* list, std::string_view word) {
    if (!list || !list->is_array()) {
        return false;
    }
    for (const Json& item : *list) {
        if (item.is_string() && item.get_ref<const std::string&>() == word) {
            return true;
        }
    }
    return false;
}

using Handler = Json (*)(Document&, const Json&, const ClientFeatures&);

// One row of the table that request() searches in order by method name.
struct DocumentRequest {
    std::string_view method;
    Handler handler;
};

// Each of these first needs params.textDocument.uri to name an open document; only then is its
// handler called with that document.
constexpr DocumentRequest kDocumentRequests[] = {
    {"textDocument/definition", findDefinition},      {"textDocument/references", findReferences},
    {"textDocument/documentSymbol", documentSymbols}, {"textDocument/hover", hoverAt},
    {"textDocument/completion", completeAt},          {"textDocument/formatting", formatDocument},
    {"textDocument/codeAction", codeActions},
};

// The encoding announced is the one initialize chose; anything but Utf8 or Utf32 is reported as
// utf-16, and the empty completion object announces completion without trigger characters.
Json capabilities(PositionEncoding encoding) {
    std::string_view name = encoding == PositionEncoding::Utf8    ? "utf-8"
                            : encoding == PositionEncoding::Utf32 ? "utf-32"
                                                                  : "utf-16";
    return {
        {"positionEncoding", name},
        {"textDocumentSync", {{"openClose", true}, {"change", kTextDocumentSyncIncremental}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"hoverProvider", true},
        {"documentFormattingProvider", true},
        {"completionProvider", Json::object()},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
    };
}

} // namespace

// Phases go Waiting until initialize, Running, ShuttingDown after shutdown, and Exited after exit,
// which can come in any phase.
struct Server::State {
    enum class Phase { Waiting, Running, ShuttingDown, Exited };

    Phase phase = Phase::Waiting;
    ClientFeatures client;
    // Set only when initialize gave an integer processId; the serving loop polls it to end when
    // the client's process is gone.
    std::optional<std::int64_t> clientProcess;
    std::map<std::string, Document, std::less<>> documents;
    // markChanged keeps one entry per uri, in the order of first change; idle() empties it.
    std::vector<std::string> changed; // documents whose diagnostics are due, by uri
    // Kept as dump() text so that the id 1 and the id "1" stay distinct.
    std::set<std::string> cancelled;  // ids of requests to answer as cancelled, as JSON text
    std::vector<std::string> output;
    bool shutdownAsked = false;

    // A compact dump whose replace handler puts U+FFFD for invalid UTF-8 instead of throwing, so
    // text from a document cannot stop a reply.
    void send(const Json& message) {
        output.push_back(
            frameMessage(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    void respond(const Json& id, Json result) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    }
    // The id is null for messages whose id could not be read or was invalid.
    void fail(const Json& id, int code, std::string message) {
        send({{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", std::move(message)}}}});
    }
    // Notifications get no reply, so their problems are reported through the client's log instead.
    void log(std::string message) {
        send({{"jsonrpc", "2.0"},
              {"method", "window/logMessage"},
              {"params", {{"type", kMessageError}, {"message", std::move(message)}}}});
    }

    void handle(const Json& message);
    void request(const Json& id, const std::string& method, const Json& params);
    void notification(const std::string& method, const Json& params);
    Json initialize(const Json& params);
    void open(const Json& params);
    void change(const Json& params);
    void close(const Json& params);
    void markChanged(const std::string& uri);
    void publish(const std::string& uri);
};

Server::Server() : state(std::make_unique<State>()) {}
Server::~Server() = default;

// Example: a batch of a request with id 7 followed by $/cancelRequest for 7 records "7" in the
// first pass, so the second pass answers the request as cancelled.
void Server::receive(std::span<const Frame> frames) {
    // Parsed first, so that a cancellation is seen before the request it names; answered in order.
    struct Parsed {
        std::optional<Json> message;
        std::string error; // why the frame is no JSON, when message is empty
    };
    std::vector<Parsed> parsed(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        // A malformed frame carries the reader's account of the problem in its text.
        if (frame.kind == Frame::Kind::Malformed) {
            parsed[i].error = frame.text;
        } else if (nestedTooDeeply(frame.text)) {
            parsed[i].error = "nested more than " + std::to_string(kMaxNesting) + " deep";
        } else {
            // A parse error, or a number too large for any type (out of range).
            try {
                parsed[i].message = Json::parse(frame.text);
            } catch (const Json::parse_error& error) {
                parsed[i].error = "the message is no JSON (at byte " +
                                  std::to_string(error.byte) + ")";
                continue;
            } catch (const Json::exception&) {
                parsed[i].error = "the message holds a number out of range";
                continue;
            }
            const Json* method = lookup(*parsed[i].message, {"method"});
            // Only integer and string ids are recorded, the kinds handle() accepts as request ids.
            const Json* id = lookup(*parsed[i].message, {"params", "id"});
            if (method && *method == "$/cancelRequest" && id &&
                (id->is_number_integer() || id->is_string())) {
                state->cancelled.insert(id->dump());
            }
        }
    }
    // Messages after an exit in the same batch are dropped unanswered.
    for (Parsed& item : parsed) {
        if (state->phase == State::Phase::Exited) {
            break;
        }
        if (item.message) {
            state->handle(*item.message);
        } else {
            // The id of a frame that is no JSON cannot be read, so the error goes out with a null
            // id.
            state->fail(nullptr, kParseError, "Parse error: " + item.error);
        }
    }
}

// The list is swapped out first, so a publish sees it empty; a uri closed since it was marked is
// skipped by publish().
void Server::idle() {
    std::vector<std::string> due;
    due.swap(state->changed);
    for (const std::string& uri : due) {
        state->publish(uri);
    }
}

// Leaves the queue empty; the caller writes the messages in the order they were queued.
std::vector<std::string> Server::takeOutput() {
    std::vector<std::string> out;
    out.swap(state->output);
    return out;
}

bool Server::exited() const {
    return state->phase == State::Phase::Exited;
}

// Zero whenever shutdown was asked, whether or not exit followed.
int Server::exitCode() const {
    return state->shutdownAsked ? 0 : 1;
}

std::optional<std::int64_t> Server::clientProcess() const {
    return state->clientProcess;
}

void Server::State::handle(const Json& message) {
    if (!message.is_object()) {
        fail(nullptr, kInvalidRequest, "Invalid Request: a message is an object");
        return;
    }
    const Json* id = lookup(message, {"id"});
    // A null, fractional or object id is refused with a null reply id, since it cannot be echoed
    // back.
    if (id && !id->is_number_integer() && !id->is_string()) {
        fail(nullptr, kInvalidRequest, "Invalid Request: an id is a number or a string");
        return;
    }
    Json replyId = id ? *id : Json(nullptr);
    const Json* method = lookup(message, {"method"});
    if (!method) {
        // A message with an id and a result or error but no method is taken as a response and
        // dropped silently.
        if (id && (message.contains("result") || message.contains("error"))) {
            return; // an answer to a request of ours; the server sends none that need one
        }
        fail(replyId, kInvalidRequest, "Invalid Request: no method");
        return;
    }
    const Json* version = lookup(message, {"jsonrpc"});
    if (!method->is_string() || !version || *version != "2.0") {
        fail(replyId, kInvalidRequest,
             "Invalid Request: needs \"jsonrpc\": \"2.0\" and a method name");
        return;
    }
    // Missing params read as an empty object, so a handler's at() reports the first field it needs
    // as missing.
    static const Json kNoParams = Json::object();
    const Json* params = lookup(message, {"params"});
    if (params && !params->is_object() && !params->is_array()) {
        fail(replyId, kInvalidRequest, "Invalid Request: params are an object or an array");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    // request() catches its own errors and answers them; a notification's errors can only be
    // logged.
    if (id) {
        request(*id, name, params ? *params : kNoParams);
        return;
    }
    try {
        notification(name, params ? *params : kNoParams);
    } catch (const InvalidParams& error) {
        log(name + ": invalid params: " + error.what());
    } catch (const Json::exception& error) {
        log(name + ": invalid params: " + paramsProblem(error));
    }
}

// The cancellation check comes before the phase checks, and erasing the id lets a later request
// with the same id be answered normally.
void Server::State::request(const Json& id, const std::string& method, const Json& params) {
    if (cancelled.erase(id.dump()) > 0) {
        fail(id, kRequestCancelled, "Request cancelled");
        return;
    }
    try {
        // Allowed only once, in the Waiting phase.
        if (method == "initialize") {
            if (phase != Phase::Waiting) {
                fail(id, kInvalidRequest, "Invalid Request: already initialized");
            } else {
                respond(id, initialize(params));
            }
            return;
        }
        if (phase == Phase::Waiting) {
            fail(id, kServerNotInitialized, "Server not initialized");
            return;
        }
        // Once shutdown is handled, every request, shutdown itself included, is refused until
        // exit.
        if (phase == Phase::ShuttingDown) {
            fail(id, kInvalidRequest, "Invalid Request: the server is shutting down");
            return;
        }
        // A null result; the phase change also drops later notifications and stops publish().
        if (method == "shutdown") {
            phase = Phase::ShuttingDown;
            shutdownAsked = true;
            respond(id, nullptr);
            return;
        }
        for (const DocumentRequest& row : kDocumentRequests) {
            if (row.method != method) {
                continue;
            }
            // A missing textDocument or uri ends in the 403 case of paramsProblem, and a uri that
            // is no string ends in its type-error case.
            const auto& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
            auto it = documents.find(uri);
            if (it == documents.end()) {
                fail(id, kInvalidParams, "Invalid params: no open document " + uri);
                return;
            }
            // Handlers may throw InvalidParams or a json exception; the catches below turn both
            // into invalid-params errors.
            respond(id, row.handler(it->second, params, client));
            return;
        }
        fail(id, kMethodNotFound, "Method not found: " + method);
    } catch (const InvalidParams& error) {
        fail(id, kInvalidParams, std::string("Invalid params: ") + error.what());
    } catch (const Json::exception& error) {
        fail(id, kInvalidParams, "Invalid params: " + paramsProblem(error));
    }
}

// Unknown notifications fall through every branch and are ignored.
void Server::State::notification(const std::string& method, const Json& params) {
    if (method == "exit") {
        phase = Phase::Exited;
        return;
    }
    // Erasing here also removes an id whose request came in an earlier batch, so a later request
    // that reuses it is not cancelled.
    if (method == "$/cancelRequest") {
        // Read ahead with its batch: once it is reached, its request has been answered.
        const Json* id = lookup(params, {"id"});
        if (id) {
            cancelled.erase(id->dump());
        }
        return;
    }
    // This covers Waiting and ShuttingDown, since exit was handled above.
    if (phase != Phase::Running) {
        return; // before initialize and after shutdown, notifications are dropped
    }
    if (method == "textDocument/didOpen") {
        open(params);
    } else if (method == "textDocument/didChange") {
        change(params);
    } else if (method == "textDocument/didClose") {
        close(params);
    }
}

// UTF-16 is kept when the client lists it; otherwise utf-8 wins over utf-32, so ["utf-32",
// "utf-8"] gives Utf8, and a list with neither stays Utf16.
Json Server::State::initialize(const Json& params) {
    const Json* offered = lookup(params, {"capabilities", "general", "positionEncodings"});
    if (offered && offered->is_array() && !offered->empty() && !listHolds(offered, "utf-16")) {
        client.encoding = listHolds(offered, "utf-8")    ? PositionEncoding::Utf8
                          : listHolds(offered, "utf-32") ? PositionEncoding::Utf32
                                                         : PositionEncoding::Utf16;
    }
    client.snippets = flag(
        params, {"capabilities", "textDocument", "completion", "completionItem", "snippetSupport"});
    client.markdown = listHolds(
        lookup(params, {"capabilities", "textDocument", "hover", "contentFormat"}), "markdown");
    client.hierarchicalSymbols = flag(params, {"capabilities", "textDocument", "documentSymbol",
                                               "hierarchicalDocumentSymbolSupport"});
    // A null processId is no integer, so clientProcess stays empty and the client's process is
    // never polled.
    const Json* process = lookup(params, {"processId"});
    if (process && process->is_number_integer()) {
        clientProcess = process->get<std::int64_t>();
    }
    phase = Phase::Running;
    return {{"capabilities", capabilities(client.encoding)},
            {"serverInfo", {{"name", "marlun-lsp"}}}};
}

void Server::State::open(const Json& params) {
    const Json& item = params.at("textDocument");
    std::string uri = item.at("uri").get<std::string>();
    // A missing version reads as 0, and readInteger clamps an out-of-range number into int64.
    std::int64_t version =
        item.contains("version") ? readInteger(item["version"], INT64_MIN, INT64_MAX) : 0;
    // Opening a uri that is already open replaces that document with the new text and version.
    documents.insert_or_assign(uri, Document(uri, version, item.at("text").get<std::string>()));
    markChanged(uri);
}

void Server::State::change(const Json& params) {
    const Json& item = params.at("textDocument");
    const auto& uri = item.at("uri").get_ref<const std::string&>();
    auto it = documents.find(uri);
    if (it == documents.end()) {
        log("a change to " + uri + ", which is not open");
        return;
    }
    Document& document = it->second;
    // Changes apply in order, each against the text the previous one left; one without a range
    // replaces the whole text.
    for (const Json& change : params.at("contentChanges")) {
        const auto& text = change.at("text").get_ref<const std::string&>();
        if (!change.contains("range")) {
            document.setText(text);
            continue;
        }
        const Json& range = change["range"];
        std::size_t begin =
            document.text().offsetAt(readPosition(range.at("start")), client.encoding);
        std::size_t end = document.text().offsetAt(readPosition(range.at("end")), client.encoding);
        // Reversed ends are swapped, so a range from (2,5) to (1,0) edits the same bytes as one
        // from (1,0) to (2,5).
        if (end < begin) {
            std::swap(begin, end);
        }
        document.edit(begin, end, text);
    }
    // Only an integer version is taken; any other value leaves the document's version as it was.
    if (item.contains("version") && item["version"].is_number_integer()) {
        document.setVersion(readInteger(item["version"], INT64_MIN, INT64_MAX));
    }
    markChanged(uri);
}

void Server::State::close(const Json& params) {
    std::string uri = params.at("textDocument").at("uri").get<std::string>();
    // Closing a uri that is not open is silently ignored.
    if (documents.erase(uri) == 0) {
        return;
    }
    // Dropped from the due list, so idle() does not publish diagnostics for a closed document.
    std::erase(changed, uri);
    // The editor keeps diagnostics until told otherwise.
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", Json::array()}}}});
}

void Server::State::markChanged(const std::string& uri) {
    // A linear search keeps each uri in the list at most once.
    if (std::find(changed.begin(), changed.end(), uri) == changed.end()) {
        changed.push_back(uri);
    }
}

void Server::State::publish(const std::string& uri) {
    auto it = documents.find(uri);
    // Nothing is published outside the Running phase, including for documents marked before
    // shutdown.
    if (it == documents.end() || phase != Phase::Running) {
        return;
    }
    Document& document = it->second;
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params",
           {{"uri", uri},
            {"version", document.version()},
            {"diagnostics", diagnosticsOf(document, client)}}}});
}

} // namespace marlun
