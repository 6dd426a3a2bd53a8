// The text form of a window's layout: objects with properties and nested
// objects, each closed by `end`. Parsing is kept apart from the components so
// that a broken description is reported with its line before anything is
// built from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vcl/sysutils.h"

class EParserError : public Exception {
 public:
  using Exception::Exception;
};

struct PropertyValue {
  enum class Kind { kInteger, kString, kIdentifier, kSet };

  Kind kind = Kind::kInteger;
  long long integer = 0;
  std::string text;                  // a string's text or an identifier's name
  std::vector<std::string> members;  // a set's identifiers
};

struct PropertyDescription {
  std::string name;  // may be dotted, e.g. "Font.Height"
  PropertyValue value;
  int line = 0;
};

struct ObjectDescription {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<PropertyDescription> properties;
  std::vector<ObjectDescription> children;
};

// Parses one top-level object. `sourceName` only labels error messages,
// which read "<sourceName>, line <n>: <what is wrong>".
ObjectDescription ParseFormDescription(std::string_view text, const std::string& sourceName);

// The line-numbered error used by both the parser and the components that
// reject a value, so every complaint about a description reads the same.
EParserError DescriptionError(const std::string& sourceName, int line, const std::string& what);
