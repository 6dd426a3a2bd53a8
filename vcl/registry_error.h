// The error a device-map read raises. Its two message forms are fixed: users
// and scripts see them verbatim, so the survey builds them, and only it.
#pragma once

#include <string>

#include "survey/device_map.h"
#include "vcl/sysutils.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;

  static ERegistryException FailedToGetData(const std::string& valueName) {
    return Of(valueName, survey::DeviceMapEntry::Read::kUnfetchable);
  }
  static ERegistryException InvalidDataType(const std::string& valueName) {
    return Of(valueName, survey::DeviceMapEntry::Read::kNotText);
  }

 private:
  static ERegistryException Of(const std::string& valueName, survey::DeviceMapEntry::Read read) {
    return ERegistryException(survey::ReadProblem({{}, valueName, {}, read}));
  }
};
