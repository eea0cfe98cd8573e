// An open document as the server holds it, and what the server works out from its text: the
// script as the front end reads it, the checker's findings and model, positions of its words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/checker.h"
#include "lsp/text.h"
#include "reader/source.h"

namespace marlun {

/// A word of the script: program line and word index.
struct WordRef {
    std::uint32_t programLine;
    std::uint32_t word;
};

/// A range of bytes of the document's text.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

class Document {
  public:
    Document(std::string uri, std::int64_t version, std::string text);

    const std::string& uri() const { return address; }
    std::int64_t version() const { return revision; }
    const TextDocument& text() const { return content; }

    /// Replaces bytes [begin, end) of the text; the version is set by the caller afterwards.
    void edit(std::size_t begin, std::size_t end, std::string_view with);
    void setText(std::string text);
    void setVersion(std::int64_t version) { revision = version; }

    /// The script as the front end reads it, worked out once per text.
    const SourceFile& script();
    const std::vector<Finding>& findings();
    const ScriptModel& model();

    /// The bytes of the text a word was read from.
    ByteRange wordBytes(WordRef word);
    /// Bytes [begin, end) of a source line (from 0; columns from 0), clamped to the line.
    ByteRange lineBytes(std::uint32_t sourceLine, std::uint32_t begin, std::uint32_t end);
    /// The word at a byte offset: one that holds it, or one that ends right at it.
    std::optional<WordRef> wordAt(std::size_t offset);

  private:
    void forget();

    std::string address;
    std::int64_t revision;
    TextDocument content;
    std::unique_ptr<SourceFile> source;
    std::vector<std::size_t> sourceStarts; // byte offset of every source line of `source`
    std::optional<std::vector<Finding>> found;
    std::optional<ScriptModel> known;
};

} // namespace marlun
