// The error a device-map read raises. Its two message forms are fixed: users
// and scripts see them verbatim, so they are built here and nowhere else.
#pragma once

#include <string>

#include "vcl/sysutils.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;

  static ERegistryException FailedToGetData(const std::string& valueName) {
    return ERegistryException("Failed to get data for '" + valueName + "'");
  }
  static ERegistryException InvalidDataType(const std::string& valueName) {
    return ERegistryException("Invalid data type for '" + valueName + "'");
  }
};
