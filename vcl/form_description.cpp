/*
 * A recursive-descent parser that turns layout text into a tree of objects, looking one token
 * ahead. Advance puts the next token into token_; a parse method starts with token_ on its first
 * token and leaves it on the one after its last. Line ends are tokens too, because an object's
 * header and a property each end with their line. The first error throws out of the whole parse,
 * so a caller gets a complete tree or none.
 */
#include "vcl/form_description.h"

#include <cctype>
#include <charconv>

namespace {

constexpr int kMaxNesting = 32;  // far beyond any real form; keeps hostile input off the stack

enum class TokenKind { kWord, kInteger, kString, kSymbol, kEndOfLine, kEndOfText };

struct Token {
  TokenKind kind;
  std::string text;
  long long integer = 0;
  int line = 0;
};

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The dot is allowed inside a word but not at its start, so "Font.Height" arrives as one property
// name.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

class Parser {
 public:
  // Reads the first token at once, since parsing expects one in token_. The text and the source
  // name are not copied, so both must outlive the parser.
  Parser(std::string_view text, const std::string& sourceName)
      : text_(text), sourceName_(sourceName) {
    Advance();
  }

  ObjectDescription ParseDocument() {
    SkipBlankLines();
    ObjectDescription root = ParseObject(0);
    SkipBlankLines();
    if (token_.kind != TokenKind::kEndOfText) Fail("unexpected text after the final 'end'");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw DescriptionError(sourceName_, token_.line, what);
  }

  // Ignores case on the token's side only, so "END" closes an object too, but `word` must be
  // passed in lower case.
  static bool IsKeyword(const Token& token, std::string_view word) {
    if (token.kind != TokenKind::kWord || token.text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(token.text[i])) != word[i]) return false;
    }
    return true;
  }

  void SkipBlankLines() {
    while (token_.kind == TokenKind::kEndOfLine) Advance();
  }

  // The end of the text counts as a line end, so the last 'end' needs no newline. Blank lines
  // after it are swallowed as well, which lets the loop in ParseObject start on a line with
  // something in it.
  void ExpectEndOfLine() {
    if (token_.kind == TokenKind::kEndOfText) return;
    if (token_.kind != TokenKind::kEndOfLine) Fail("unexpected '" + token_.text + "'");
    SkipBlankLines();
  }

  std::string ExpectWord(const std::string& what) {
    if (token_.kind != TokenKind::kWord) Fail("expected " + what);
    std::string word = token_.text;
    Advance();
    return word;
  }

  ObjectDescription ParseObject(int depth) {
    // The root is at depth 0, so 32 levels are accepted and the 33rd is refused before it recurses
    // further.
    if (depth >= kMaxNesting) Fail("objects nested too deeply");
    if (!IsKeyword(token_, "object")) Fail("expected 'object'");
    ObjectDescription object;
    object.line = token_.line;
    Advance();
    object.name = ExpectWord("an object name after 'object'");
    if (token_.kind != TokenKind::kSymbol || token_.text != ":") {
      Fail("expected ':' and a class name after '" + object.name + "'");
    }
    Advance();
    object.className = ExpectWord("a class name after ':'");
    ExpectEndOfLine();

    // 'end' and 'object' are tested before a property is tried, so neither can be a property's
    // name. Properties and children may be mixed; each list keeps its own order, but not the order
    // between the two.
    while (!IsKeyword(token_, "end")) {
      if (token_.kind == TokenKind::kEndOfText) {
        // The error's own line is where the text ran out, so the message also gives the line where
        // the object began.
        Fail("missing 'end' for object '" + object.name + "' opened on line " +
             std::to_string(object.line));
      }
      if (IsKeyword(token_, "object")) {
        object.children.push_back(ParseObject(depth + 1));
      } else {
        object.properties.push_back(ParseProperty());
      }
    }
    Advance();  // past 'end'
    ExpectEndOfLine();
    return object;
  }

  PropertyDescription ParseProperty() {
    PropertyDescription property;
    property.line = token_.line;
    property.name = ExpectWord("a property name or 'end'");
    if (token_.kind != TokenKind::kSymbol || token_.text != "=") {
      Fail("expected '=' after '" + property.name + "'");
    }
    Advance();
    property.value = ParseValue();
    ExpectEndOfLine();
    return property;
  }

  // The token's text is copied before Advance, which overwrites token_. A line end here, as in
  // "Caption =", is no value and falls through to the error.
  PropertyValue ParseValue() {
    PropertyValue value;
    switch (token_.kind) {
      case TokenKind::kInteger:
        value.kind = PropertyValue::Kind::kInteger;
        value.integer = token_.integer;
        Advance();
        return value;
      case TokenKind::kString:
        value.kind = PropertyValue::Kind::kString;
        value.text = token_.text;
        Advance();
        // 'long '+ NEWLINE 'text' continues a string over several lines.
        while (token_.kind == TokenKind::kSymbol && token_.text == "+") {
          // The next piece may start on a later line, but the '+' must stand on the line of the
          // piece before it. 'ab' + 'cd' gives abcd.
          Advance();
          SkipBlankLines();
          if (token_.kind != TokenKind::kString) Fail("expected a string after '+'");
          value.text += token_.text;
          Advance();
        }
        return value;
      case TokenKind::kWord:
        value.kind = PropertyValue::Kind::kIdentifier;
        value.text = token_.text;
        Advance();
        return value;
      case TokenKind::kSymbol:
        if (token_.text == "[") return ParseSet();
        break;
      default:
        break;
    }
    Fail("expected a value");
  }

  PropertyValue ParseSet() {
    PropertyValue value;
    value.kind = PropertyValue::Kind::kSet;
    Advance();  // past '['
    // "[]" is an empty set. Beyond this point each turn needs a member, so "[a,]" fails, and so
    // does a set broken over two lines.
    if (token_.kind == TokenKind::kSymbol && token_.text == "]") {
      Advance();
      return value;
    }
    while (true) {
      value.members.push_back(ExpectWord("a set member"));
      if (token_.kind != TokenKind::kSymbol) Fail("expected ',' or ']' in a set");
      if (token_.text == "]") break;
      if (token_.text != ",") Fail("expected ',' or ']' in a set");
      Advance();
    }
    Advance();  // past ']'
    return value;
  }

  // --- tokens ---

  void Advance() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) {
      ++pos_;
    }
    // Stays as the result when nothing is left; calling again at the end gives the same token, so
    // lookahead cannot run past the text.
    token_ = Token{TokenKind::kEndOfText, "", 0, line_};
    if (pos_ >= text_.size()) return;

    const char c = text_[pos_];
    if (c == '\n') {
      // The newline belongs to the line it ends, so the token is made before line_ moves on.
      token_ = Token{TokenKind::kEndOfLine, "end of line", 0, line_};
      ++pos_;
      ++line_;
    } else if (IsWordStart(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
      token_ = Token{TokenKind::kWord, std::string(text_.substr(start, pos_ - start)), 0, line_};
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      ReadInteger();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else {
      // Whatever else turns up becomes a one-character symbol, and the parse method that meets it
      // decides whether it fits.
      token_ = Token{TokenKind::kSymbol, std::string(1, c), 0, line_};
      ++pos_;
    }
  }

  // Takes an optional '-' and the digits after it. A lone '-' and a number too large for long long
  // both come back from from_chars as errors. "12ab" is cut into the integer 12 and the word "ab",
  // which ExpectEndOfLine then rejects.
  void ReadInteger() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    const std::string_view digits = text_.substr(start, pos_ - start);
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      token_.line = line_;
      Fail("'" + std::string(digits) + "' is not a valid integer");
    }
    token_ = Token{TokenKind::kInteger, std::string(digits), value, line_};
  }

  // 'quoted' runs, with '' for a quote, and #nn character codes, side by side.
  void ReadString() {
    std::string value;
    const int line = line_;
    // Each turn adds one quoted run or one character code, so 'Don''t'#33 is a single token
    // holding Don't! with its exclamation mark from the code. A blank ends the token: 'a' 'b'
    // makes two, and the second is rejected as unexpected text.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '#') {
        const std::size_t start = ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        unsigned code = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, code);
        // Catches a '#' without digits and a code such as 256, which would not fit the single char
        // appended below.
        if (start == pos_ || error != std::errc() || code > 255) {
          token_.line = line;
          Fail("a '#' character code must be a number from 0 to 255");
        }
        value += static_cast<char>(code);
        continue;
      }
      ++pos_;  // opening quote
      while (true) {
        // A run must close on the line it opened on; longer text is joined with '+'. The error
        // carries the string's starting line.
        if (pos_ >= text_.size() || text_[pos_] == '\n') {
          token_.line = line;
          Fail("unterminated string");
        }
        if (text_[pos_] == '\'') {
          // A doubled quote adds one quote and keeps the run open, while a single one closes it.
          // The bounds check covers a quote that is the last character of the text.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            value += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        value += text_[pos_++];
      }
    }
    token_ = Token{TokenKind::kString, std::move(value), 0, line};
  }

  std::string_view text_;
  const std::string& sourceName_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token token_{TokenKind::kEndOfText, "", 0, 1};
};

}  // namespace

EParserError DescriptionError(const std::string& sourceName, int line, const std::string& what) {
  return EParserError(sourceName + ", line " + std::to_string(line) + ": " + what);
}

ObjectDescription ParseFormDescription(std::string_view text, const std::string& sourceName) {
  return Parser(text, sourceName).ParseDocument();
}
