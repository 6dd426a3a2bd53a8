#include "survey/linux/process_home.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// The service manager escapes everything else in a unit's name.
bool IsUnitCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '.' || c == '@' || c == '-' || c == '\\';
}

// The service manager takes no longer unit name.
constexpr std::size_t kLongestUnitName = 255;

bool IsUnitName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestUnitName &&
         std::all_of(name.begin(), name.end(), IsUnitCharacter);
}

bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Runtimes name a container by 64 hexadecimal digits, and people by the
// first 12, which is what their own tools take.
constexpr std::size_t kContainerIdLength = 64;
constexpr std::size_t kShortIdLength = 12;

std::optional<std::string> ContainerId(std::string_view text) {
  if (text.size() != kContainerIdLength || !IsHex(text)) return std::nullopt;
  return std::string(text.substr(0, kShortIdLength));
}

struct ScopePrefix {
  std::string_view prefix;
  const char* runtime;
};

// The scopes runtimes make with the service manager: "docker-<id>.scope".
// Podman's conmon, which watches a container from outside, is not in it.
constexpr std::array<ScopePrefix, 4> kContainerScopes{{
    {"docker-", "docker"},
    {"libpod-", "podman"},
    {"cri-containerd-", "containerd"},
    {"crio-", "cri-o"},
}};

// The groups runtimes make themselves, without the service manager:
// "/docker/<id>", "/libpod_parent/libpod-<id>".
struct ParentGroup {
  std::string_view parent;
  std::string_view childPrefix;
  const char* runtime;
};
constexpr std::array<ParentGroup, 2> kContainerParents{{
    {"docker", "", "docker"},
    {"libpod_parent", "libpod-", "podman"},
}};

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The container a group's path names, if any: the outermost, since a
// container may make groups of its own inside.
bool FindContainer(const std::vector<std::string_view>& parts, HolderHome& home) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.ends_with(".scope")) {
      const std::string_view stem = part.substr(0, part.size() - 6);
      for (const ScopePrefix& scope : kContainerScopes) {
        if (!stem.starts_with(scope.prefix)) continue;
        if (const auto id = ContainerId(stem.substr(scope.prefix.size()))) {
          home.container = *id;
          home.runtime = scope.runtime;
          return true;
        }
      }
    }
    if (i + 1 == parts.size()) break;
    for (const ParentGroup& group : kContainerParents) {
      const std::string_view child = parts[i + 1];
      if (part != group.parent || !child.starts_with(group.childPrefix)) continue;
      if (const auto id = ContainerId(child.substr(group.childPrefix.size()))) {
        home.container = *id;
        home.runtime = group.runtime;
        return true;
      }
    }
  }
  return false;
}

bool IsUserManager(std::string_view part) {
  return part.starts_with("user@") && part.ends_with(".service");
}

// The innermost service or scope on the path: a service may split itself
// into groups of its own below its unit's. A user's service manager is a
// service too, but what it runs is the user's, in its own units below.
bool FindUnit(const std::vector<std::string_view>& parts, HolderHome& home) {
  std::optional<std::string_view> unit;
  bool underUserManager = false;
  bool unitUnderUserManager = false;
  for (const std::string_view part : parts) {
    if (!IsUnitName(part)) return false;  // no path the service manager makes
    if (!part.ends_with(".service") && !part.ends_with(".scope")) continue;
    unit = part;
    unitUnderUserManager = underUserManager;
    if (IsUserManager(part)) underUserManager = true;
  }
  if (!unit) return false;
  home.unit = std::string(*unit);
  home.userUnit = unitUnderUserManager;
  return true;
}

struct CgroupLine {
  bool unified = false;         // "0::/path"
  bool serviceManager = false;  // the older layout's name=systemd hierarchy
  std::string_view path;
};

// "hierarchy-ID:controller-list:cgroup-path"; nothing for any other line.
std::optional<CgroupLine> ParseLine(std::string_view line) {
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::string_view id = line.substr(0, first);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::size_t second = line.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view controllers = line.substr(first + 1, second - first - 1);
  CgroupLine parsed;
  parsed.path = line.substr(second + 1);
  if (!parsed.path.starts_with('/')) return std::nullopt;
  parsed.unified = id == "0" && controllers.empty();
  std::string_view rest = controllers;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == "name=systemd") parsed.serviceManager = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return parsed;
}

}  // namespace

HolderHome ParseCgroupList(std::string_view text) {
  std::vector<CgroupLine> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (const auto line = ParseLine(text.substr(0, newline))) lines.push_back(*line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  // The hierarchies the service manager keeps, the one it prefers first.
  std::vector<const CgroupLine*> managed;
  for (const CgroupLine& line : lines) {
    if (line.unified) managed.insert(managed.begin(), &line);
  }
  for (const CgroupLine& line : lines) {
    if (line.serviceManager) managed.push_back(&line);
  }
  HolderHome home;
  for (const CgroupLine* line : managed) {
    const auto parts = Components(line->path);
    if (FindContainer(parts, home)) return home;
    if (home.unit.empty()) FindUnit(parts, home);
  }
  // A runtime on the older layout without the service manager names its
  // containers in the controllers' hierarchies alone.
  for (const CgroupLine& line : lines) {
    HolderHome container;
    if (FindContainer(Components(line.path), container)) return container;
  }
  return home;
}

HolderHome HomeOfProcess(const std::filesystem::path& procDir, pid_t pid) {
  const auto text = ReadSmallFile(procDir / std::to_string(pid) / "cgroup", kLongestCgroupList + 1);
  // Cut short, its last line could name a group it does not.
  if (!text || text->size() > kLongestCgroupList) return {};
  return ParseCgroupList(*text);
}

HolderRole RoleOf(std::string_view command, const HolderHome& home) {
  if (command == "ModemManager" || home.unit == "ModemManager.service") {
    return HolderRole::kModemManager;
  }
  constexpr std::array<std::string_view, 6> kGetties{"agetty", "getty",  "mingetty",
                                                     "mgetty", "fgetty", "ngetty"};
  if (std::find(kGetties.begin(), kGetties.end(), command) != kGetties.end()) {
    return HolderRole::kLoginPrompt;
  }
  const std::string_view unit = home.unit;
  if (!home.userUnit && (unit.starts_with("serial-getty@") || unit.starts_with("getty@") ||
                         unit.starts_with("console-getty."))) {
    return HolderRole::kLoginPrompt;
  }
  return HolderRole::kProgram;
}

}  // namespace survey::linux_ports
