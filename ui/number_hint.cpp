#include "ui/number_hint.h"

#include <algorithm>
#include <vector>

#include "survey/printable.h"

namespace ui {

namespace {

// Beyond this many, the others are counted: a tip is read at a glance.
constexpr std::size_t kDevicesNamed = 3;

std::string ComName(int number) { return "COM" + std::to_string(number); }

std::string DevicesText(const std::vector<const survey::NumberedDevice*>& devices) {
  std::string text;
  const std::size_t named = std::min(devices.size(), kDevicesNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && named == devices.size() ? " and " : ", ";
    // Device names are the registry's: a newline in one would forge a line.
    text += survey::Printable(survey::DeviceNameOf(*devices[i]));
  }
  if (named < devices.size()) {
    text += " and " + std::to_string(devices.size() - named) + " more";
  }
  return text;
}

// Where numbers follow kernel names, the name an empty row's number stands
// for, or that it is one of those the other families share.
std::string FixedNameHint(const survey::ComNumbers& numbers, int number) {
  const auto& names = numbers.Reserved().fixedNames;
  if (names.empty() || number < 0 || static_cast<std::size_t>(number) >= names.size()) return {};
  const std::string& name = names[static_cast<std::size_t>(number)];
  if (name.empty()) {
    return ComName(number) + " goes to a port of another family, when there is one";
  }
  return ComName(number) + " is the number of " + survey::Printable(name) +
         ", which is not present";
}

}  // namespace

std::string EmptyRowHint(const survey::ComNumbers& numbers, int number) {
  if (number < 1 || number > survey::kHighestComNumber) return {};
  switch (numbers.StateOf(number)) {
    case survey::NumberState::kListed:
      return {};
    case survey::NumberState::kKept:
      return ComName(number) + " is kept for " + DevicesText(numbers.KeptFor(number)) +
             ", not plugged in";
    case survey::NumberState::kTaken:
      return ComName(number) + " is marked taken by Windows; no device is known for it";
    case survey::NumberState::kFree:
      break;
  }
  if (numbers.Next() == number) return ComName(number) + " is free: a new device would get it";
  return FixedNameHint(numbers, number);
}

std::string NextNumberHint(const survey::ComNumbers& numbers) {
  if (!numbers.Reserved().keepsNumbers) return {};
  const auto next = numbers.Next();
  if (!next) return "A new device would get no number: all 255 are in use";
  return "A new device would get " + ComName(*next);
}

}  // namespace ui
